# Joins the kit's style sheets and scripts into the one asset the HTML widgets load.
import json
import pathlib
import sys

here = pathlib.Path(sys.argv[1])
out = pathlib.Path(sys.argv[2])
kit = {
    "csp": (here / "csp.txt").read_text(encoding="utf-8").strip(),
    "themeLight": (here / "theme_light.css").read_text(encoding="utf-8"),
    "themeDark": (here / "theme_dark.css").read_text(encoding="utf-8"),
    "kitCss": (here / "kit.css").read_text(encoding="utf-8"),
    "kitJs": (here / "kit.js").read_text(encoding="utf-8"),
    "bridge": (here / "bridge.js").read_text(encoding="utf-8"),
}
out.parent.mkdir(parents=True, exist_ok=True)
out.write_text(json.dumps(kit, ensure_ascii=False), encoding="utf-8")
