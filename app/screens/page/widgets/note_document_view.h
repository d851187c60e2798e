#pragma once

#include <boost/json/object.hpp>

#include <QList>
#include <QString>
#include <QUrl>
#include <QWidget>

#include <optional>

namespace vl {

namespace kit {
class ProviderContainer;
} // namespace kit

using NoteBlock = boost::json::object;

// The blocks of a note cell text: its "content" as a list, or as a text holding that list. Anything that is
// not such a document gives no blocks.
QList<NoteBlock> noteBlocks(const QString& cellText);

// A block's text without marks, link texts included.
QString blockPlainText(const NoteBlock& block);

// The rich text of inline content in a base colour (links in the link colour and underlined, "href" kept
// in the anchor). Exposed for tests.
QString noteSpansHtml(const boost::json::value& content, const QString& linkColour, const QString& codeBackground);

// What a tapped note link opens: only http and https addresses; anything else is none.
std::optional<QUrl> noteLinkTarget(const QString& href);

// The read-only rendering of a note's blocks, stretched to the full width.
class NoteDocumentView : public QWidget {
    Q_OBJECT
public:
    NoteDocumentView(kit::ProviderContainer& container, const QList<NoteBlock>& blocks, QWidget* parent = nullptr);
};

} // namespace vl
