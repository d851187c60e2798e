#pragma once

#include "app/api/dto/reaction_dto.h"

#include <QCoroTask>
#include <QFont>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <optional>

class QGridLayout;
class QLabel;
class QLineEdit;
class QVBoxLayout;

namespace vl {

// A font that draws emojis in colour when the system has one; the plain font otherwise.
QFont reactionEmojiFont(int pixelSize);
// Whether an emoji font is installed (without one, emojis fall back to monochrome glyphs or boxes).
bool hasEmojiFont();

// The picker's content: a reply action, a search field, the recent emojis and the catalogue.
class ReactionPicker final : public QWidget {
    Q_OBJECT
public:
    explicit ReactionPicker(QStringList recent, QWidget* parent = nullptr);
    void setQuery(const QString& query);

signals:
    void chosen(const QString& result);

private:
    void rebuild();
    QWidget* grid(const std::vector<QString>& emojis);

    QStringList recent_;
    QString query_;
    QLineEdit* search_ = nullptr;
    QWidget* body_ = nullptr;
    QVBoxLayout* bodyLayout_ = nullptr;
};

// An emoji, reactionReplyChoice(), or none when closed without a choice; the chosen emoji goes to the
// front of the recent reactions.
QCoro::Task<std::optional<QString>> showReactionPicker(QWidget* context);

// Who reacted with what: one tab per reaction.
class ReactorsSheet final : public QWidget {
    Q_OBJECT
public:
    using NameOf = std::function<QString(const QString& userId)>;
    using AvatarOf = std::function<QWidget*(const QString& userId, QWidget* parent)>;
    ReactorsSheet(QList<ReactionDto> reactions, QString myUserId, NameOf nameOf, AvatarOf avatarOf,
                  QWidget* parent = nullptr);
};

QCoro::Task<void> showReactorsSheet(QWidget* context, ReactorsSheet::AvatarOf avatarOf, QString myUserId,
                                    ReactorsSheet::NameOf nameOf, QList<ReactionDto> reactions);

} // namespace vl
