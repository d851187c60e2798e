#pragma once

#include "app/screens/dm/message_list/message_layout.h"
#include "app/screens/dm/message_list/message_rows.h"

#include <QRect>
#include <QString>

#include <functional>

class QPainter;

namespace vl {

class LinkPreviewStore;
class MessageImages;

// What painting a row reads from the list besides the row and its layout.
struct RowPaintState {
    MessageImages* images = nullptr;
    LinkPreviewStore* previews = nullptr;
    const std::function<QString(const PendingMessage&)>* failureText = nullptr;
    int spinnerPhase = 0;
    // The jump highlight's strength over this row, 0 for none.
    double highlight = 0;
    QString playingAudio;
    bool audioPlaying = false;
    qint64 audioPos = 0;
    qint64 audioLen = 0;
    bool focused = false;
    int focusPart = -1; // -1 the bubble, then the reaction bar's chips, add, who
    qreal dpr = 1;
    // Set when a picture's loading face is drawn, so that its ring keeps turning.
    bool* pictureLoading = nullptr;
};

// Paints one row at `rect` from its layout; each row kind has its own painter over shared pieces.
void paintMessageRow(QPainter& p, const QRect& rect, const MessageRow& row, const MessageLayout& layout,
                     const MessageLayoutEnv& env, const RowPaintState& state);

} // namespace vl
