#pragma once
// What a screen reader sees of the painted conversation: one item per row, and inside each row its painted
// actions (the quoted reply, the file or link card, retry, reaction chips, add and who) as buttons that can
// be pressed.

#include "app/screens/dm/message_list/message_layout.h"

#include <QRect>
#include <QString>

#include <vector>

namespace vl {

class MessageListView;

struct MessageAction {
    MessageHit hit;
    QRect rect; // in row coordinates
    QString name;
    QString description;
};

// The pressable pieces of a row, in reading order.
std::vector<MessageAction> messageActions(const MessageListView& view, int row);

// Gives the view the list's own interface, also when one of the stock list was made for it while it was
// being built.
void installMessageListAccessibility(MessageListView* view);

} // namespace vl
