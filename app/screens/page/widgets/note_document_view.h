#pragma once

#include "app/api/link_preview_api.h"
#include "kit/state/provider_container.h"

#include <boost/json/object.hpp>

#include <QList>
#include <QString>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

namespace vl {

using NoteBlock = boost::json::object;

// The blocks of a note cell text: its "content" as a list, or as a text holding that list. Anything that is
// not such a document gives no blocks.
QList<NoteBlock> noteBlocks(const QString& cellText);

// A block's text without marks, link texts included.
QString blockPlainText(const NoteBlock& block);

// The rich text of inline content in a base colour (links in the link colour and underlined, "href" kept
// in the anchor). Exposed for tests.
QString noteSpansHtml(const boost::json::value& content, const QString& linkColour, const QString& codeBackground);

// The bounds of a note picture's fetch: the link previews' address checks, a picture's size and a silence limit.
LinkPreviewApi::Options notePictureFetchOptions();

// What a tapped note link opens: only http and https addresses; anything else is none.
std::optional<QUrl> noteLinkTarget(const QString& href);

// Fetches the web pictures of notes. Any member writes their addresses and every viewer's client fetches them, so
// they take the link previews' bounded fetch: public hosts only, every redirect hop checked again.
// Tests hand in a fetch that lets loopback stand in for the web.
std::function<std::shared_ptr<LinkPreviewApi>()>& notePictureApiFactoryForTesting();
inline const auto notePictureApiProvider = kit::makeProvider<std::shared_ptr<LinkPreviewApi>>(
    [](kit::Ref) {
        if (auto& factory = notePictureApiFactoryForTesting())
            return factory();
        return std::make_shared<LinkPreviewApi>(notePictureFetchOptions());
    },
    {QStringLiteral("notePictureApiProvider")});

// The read-only rendering of a note's blocks, stretched to the full width. Web pictures come through
// `pictures` when given (tests reach loopback with it), else through notePictureApiProvider.
class NoteDocumentView : public QWidget {
    Q_OBJECT
public:
    NoteDocumentView(kit::ProviderContainer& container, const QList<NoteBlock>& blocks, QWidget* parent = nullptr);
    NoteDocumentView(kit::ProviderContainer& container, const QList<NoteBlock>& blocks,
                     std::shared_ptr<LinkPreviewApi> pictures, QWidget* parent = nullptr);
};

} // namespace vl
