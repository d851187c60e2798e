/*
 * Exercises the bindings that keep widgets in step with something else: text and style closures
 * that run once when bound and again on a source's signal, and a switch tied to a stored boolean.
 * The first three tests use plain QObjects as sources and fire them by changing their object name.
 * The switch tests share a fixture that keeps a preferences file in a temporary folder, so they
 * can prepare the stored value or break the file behind the switch.
 */
#include "kit/prefs/pref.h"
#include "kit/ui/pref_binding.h"
#include "kit/ui/settings_pane.h"
#include "kit/ui/style_binding.h"
#include "kit/ui/text_binding.h"
#include "kit/ui/toggle_switch.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>

using namespace vl::kit;
using namespace vl::kit::ui;

namespace {

// Stand-ins for the application's language and theme signals: objectNameChanged is a ready-made signal.
void announce(QObject& source) { source.setObjectName(source.objectName() + QLatin1Char('+')); }

} // namespace

TEST(BindingTest, TextFollowsEveryChangeAndRefreshOnDemand) {
    QObject language;
    QString current = QStringLiteral("Sign in");
    int suffix = 0;
    QWidget screen;
    auto* label = new QLabel(&screen);
    auto* button = new QPushButton(&screen);
    bindText(
        label, &language, &QObject::objectNameChanged, [&] { return current; }, labelTextSetter(label));
    // The closure also reads suffix, which no signal covers, so the returned Binding is kept to
    // refresh it by hand.
    Binding* counted = bindText(
        button, &language, &QObject::objectNameChanged, [&] { return current + QString::number(suffix); },
        buttonTextSetter(button));
    EXPECT_EQ(label->text(), QStringLiteral("Sign in")); // shown at once, not only after a change
    EXPECT_EQ(button->text(), QStringLiteral("Sign in0"));

    current = QStringLiteral("로그인");
    // Changing the variable alone does nothing; the closure runs again only on the signal or a
    // refresh.
    EXPECT_EQ(label->text(), QStringLiteral("Sign in"));
    announce(language);
    EXPECT_EQ(label->text(), QStringLiteral("로그인"));
    EXPECT_EQ(button->text(), QStringLiteral("로그인0"));

    // State of the screen's own that no signal announces.
    suffix = 2;
    counted->refresh();
    EXPECT_EQ(button->text(), QStringLiteral("로그인2"));
    EXPECT_EQ(label->text(), QStringLiteral("로그인"));
}

TEST(BindingTest, StyleReRunsOnItsOwnSignalOnly) {
    QObject theme;
    QObject language;
    QWidget widget;
    int styled = 0;
    bindStyle(&widget, &theme, &QObject::objectNameChanged, [&] { ++styled; });
    EXPECT_EQ(styled, 1);
    announce(language);
    EXPECT_EQ(styled, 1);
    announce(theme);
    announce(theme);
    // One run at binding and one for each of the two theme signals.
    EXPECT_EQ(styled, 3);
}

TEST(BindingTest, DestroyedOwnerOrSourceEndsTheBinding) {
    // Held by pointer so that it can be destroyed before the second owner.
    auto language = std::make_unique<QObject>();
    int runs = 0;
    {
        QWidget owner;
        bindStyle(&owner, language.get(), &QObject::objectNameChanged, [&] { ++runs; });
        announce(*language);
        EXPECT_EQ(runs, 2);
        // The binding is a child of the widget, so Qt deletes it along with its owner.
        EXPECT_EQ(owner.findChildren<Binding*>().size(), 1);
    }
    announce(*language); // the owner is gone: nothing runs (ASan flags a use of the freed widget)
    EXPECT_EQ(runs, 2);

    QWidget owner;
    bindStyle(&owner, language.get(), &QObject::objectNameChanged, [&] { ++runs; });
    language.reset(); // a source that dies first just stops triggering
    // Two runs from the first owner and one from binding the second; the source's end adds none.
    EXPECT_EQ(runs, 3);
    EXPECT_EQ(owner.findChildren<Binding*>().size(), 1);
}

namespace {

// Each test gets its own fixture and so its own folder. The store is declared after dir, so the
// fixture lets go of it before the folder is removed.
class PrefSwitchTest : public ::testing::Test {
protected:
    QString path() const { return dir.filePath(QStringLiteral("preferences.json")); }
    // The store is opened on the first call and the same one is returned after that, so the test
    // and the binding work on one instance. The closure captures this and must not outlive the
    // fixture.
    PrefsStoreOpener opener() {
        return [this] {
            if (!store)
                store = prefs::PrefsStore::open(path());
            return store;
        };
    }
    // The file's place taken by a folder: every later write fails.
    void breakWrites() {
        // The file has to go first, because mkdir cannot make a folder where a file of that name
        // stands.
        QFile::remove(path());
        QDir().mkdir(path());
    }

    QTemporaryDir dir;
    std::shared_ptr<prefs::PrefsStore> store;
    // The default is true, so a switch that shows off must have read a stored false.
    const prefs::Pref<bool> autoLogin{"wide_auto_login", true};
};

} // namespace

TEST_F(PrefSwitchTest, RowSwitchShowsTheStoredValueAndStoresEachToggle) {
    opener()()->setBool(autoLogin.key(), false);
    SettingsGroup group;
    ToggleSwitch* toggle = group.addSwitchRow(QStringLiteral("Sign in automatically on launch"));
    QList<bool> written;
    bindSwitch(toggle, autoLogin, opener(), [&](bool on) { written << on; });
    EXPECT_FALSE(toggle->isChecked());
    EXPECT_TRUE(written.isEmpty()); // showing the stored value is not a write

    toggle->click();
    EXPECT_TRUE(toggle->isChecked());
    EXPECT_EQ(prefs::PrefsStore::open(path())->getBool(autoLogin.key()), true);
    EXPECT_EQ(written, QList<bool>{true});
}

TEST_F(PrefSwitchTest, WrongTypeShowsTheDefaultAndAFailedWriteTurnsTheSwitchBack) {
    // Were this text converted to a boolean, the switch would be off; checked means the default
    // was used.
    opener()()->setString(autoLogin.key(), QStringLiteral("false"));
    SettingsGroup group;
    ToggleSwitch* toggle = group.addSwitchRow(QStringLiteral("Sign in automatically on launch"));
    bindSwitch(toggle, autoLogin, opener());
    EXPECT_TRUE(toggle->isChecked());

    breakWrites();
    toggle->click();
    // The click turned the switch from on to off, and the failed write put it back on.
    EXPECT_TRUE(toggle->isChecked());
    EXPECT_EQ(store->getString(autoLogin.key()), QStringLiteral("false")); // the failed write changed nothing
}
