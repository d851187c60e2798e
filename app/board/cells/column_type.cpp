/*
 * Maps the block type texts of columns to column types and their metas. The metas live in one
 * constant array, and the block type table holds pointers into it, so two block types mean the
 * same type exactly when their pointers are equal. Lookups go through a hash built from that table
 * on first use, and an absent or unlisted text ends at the unknown meta. The enum, the array of
 * names and the array of metas must keep the same order, because the enum value serves as the
 * index into both.
 */
#include "app/board/cells/column_type.h"

#include <QHash>

namespace vl {

namespace {

// Built as constants in one array: identity of a meta is its place here.
template <std::size_t... I>
constexpr std::array<ColumnTypeMeta, kColumnTypeCount> makeMetas(std::index_sequence<I...>) {
    return {{ColumnTypeMeta{static_cast<ColumnType>(I)}...}};
}
constexpr std::array<ColumnTypeMeta, kColumnTypeCount> kMetas = makeMetas(std::make_index_sequence<kColumnTypeCount>());

// Position is the link to the enum: a name inserted or moved here without the same change there
// mislabels the types after it. One name too many fails to compile, but one too few leaves a null
// pointer at the end.
constexpr std::array<const char*, kColumnTypeCount> kNames = {
    "textBlock",
    "longTextBlock",
    "linkBlock",
    "phoneNumberBlock",
    "emailBlock",
    "codeBlock",
    "passwordBlock",
    "noteBlock",
    "numberBlock",
    "currencyBlock",
    "percentageBlock",
    "periodBlock",
    "dateBlock",
    "dateTimeBlock",
    "timeBlock",
    "deadlineBlock",
    "worldTimeBlock",
    "singleSelectionBlock",
    "multiSelectionBlock",
    "nationBlock",
    "colorBlock",
    "userBlock",
    "tagBlock",
    "voteBlock",
    "clickBlock",
    "progressBlock",
    "ratingBlock",
    "imageBlock",
    "fileBlock",
    "switchBlock",
    "checkboxBlock",
    "uniqueIdBlock",
    "rowIdBlock",
    "timerBlock",
    "logBlock",
    "lastUpdateBlock",
    "connectionBlock",
    "rowConnectionBlock",
    "dualBlock",
    "unknown",
};

// Gives the address inside kMetas, not a copy, since isMaskedColumnType compares addresses.
constexpr const ColumnTypeMeta* m(ColumnType type) { return &kMetas[static_cast<std::size_t>(type)]; }

// Several texts may share a meta: "formula_block" and "quick_formula_block" lead to numberBlock,
// "automation_block" to clickBlock. Code that must tell these apart has to look at the block type
// text itself, as isLegacyFormulaColumn does. The unknown type has no key here. The size is
// written out, so a new row needs the number raised here and in blockTypeMap.
constexpr std::array<std::pair<std::string_view, const ColumnTypeMeta*>, 42> kBlockTypes = {{
    {"text_block", m(ColumnType::textBlock)},
    {"long_text_block", m(ColumnType::longTextBlock)},
    {"link_block", m(ColumnType::linkBlock)},
    {"phone_number_block", m(ColumnType::phoneNumberBlock)},
    {"email_block", m(ColumnType::emailBlock)},
    {"code_block", m(ColumnType::codeBlock)},
    {"password_block", m(ColumnType::passwordBlock)},
    {"note_block", m(ColumnType::noteBlock)},
    {"number_block", m(ColumnType::numberBlock)},
    {"currency_block", m(ColumnType::currencyBlock)},
    {"percentage_block", m(ColumnType::percentageBlock)},
    {"period_block", m(ColumnType::periodBlock)},
    {"date_block", m(ColumnType::dateBlock)},
    {"date_time_block", m(ColumnType::dateTimeBlock)},
    {"time_block", m(ColumnType::timeBlock)},
    {"deadline_block", m(ColumnType::deadlineBlock)},
    {"world_time_block", m(ColumnType::worldTimeBlock)},
    {"single_selection_block", m(ColumnType::singleSelectionBlock)},
    {"multi_selection_block", m(ColumnType::multiSelectionBlock)},
    {"nation_block", m(ColumnType::nationBlock)},
    {"color_block", m(ColumnType::colorBlock)},
    {"user_block", m(ColumnType::userBlock)},
    {"tag_block", m(ColumnType::tagBlock)},
    {"vote_block", m(ColumnType::voteBlock)},
    {"formula_block", m(ColumnType::numberBlock)},
    {"quick_formula_block", m(ColumnType::numberBlock)},
    {"click_block", m(ColumnType::clickBlock)},
    {"automation_block", m(ColumnType::clickBlock)},
    {"progress_block", m(ColumnType::progressBlock)},
    {"rating_block", m(ColumnType::ratingBlock)},
    {"image_block", m(ColumnType::imageBlock)},
    {"file_block", m(ColumnType::fileBlock)},
    {"switch_block", m(ColumnType::switchBlock)},
    {"checkbox_block", m(ColumnType::checkboxBlock)},
    {"unique_id_block", m(ColumnType::uniqueIdBlock)},
    {"row_id_block", m(ColumnType::rowIdBlock)},
    {"timer_block", m(ColumnType::timerBlock)},
    {"log_block", m(ColumnType::logBlock)},
    {"last_update_block", m(ColumnType::lastUpdateBlock)},
    {"connection_block", m(ColumnType::connectionBlock)},
    {"row_connection_block", m(ColumnType::rowConnectionBlock)},
    {"dual_block", m(ColumnType::dualBlock)},
}};

const QHash<QString, const ColumnTypeMeta*>& blockTypeIndex() {
    // Built once, on the first call, and just read afterwards. Keys match exactly, including case.
    static const QHash<QString, const ColumnTypeMeta*> index = [] {
        QHash<QString, const ColumnTypeMeta*> built;
        for (const auto& [key, meta] : kBlockTypes)
            built.insert(QString::fromLatin1(key.data(), qsizetype(key.size())), meta);
        return built;
    }();
    return index;
}

} // namespace

QString columnTypeText(ColumnType type) {
    return QStringLiteral("ColumnType.") + QLatin1String(kNames[static_cast<std::size_t>(type)]);
}

const ColumnTypeMeta& columnTypeMeta(ColumnType type) { return kMetas[static_cast<std::size_t>(type)]; }

const std::array<std::pair<std::string_view, const ColumnTypeMeta*>, 42>& blockTypeMap() { return kBlockTypes; }

const ColumnTypeMeta* metaForBlockType(const std::optional<QString>& blockType) {
    if (!blockType)
        return nullptr;
    // Null stands for both an absent and an unlisted text; callers that want a usable meta take
    // the OrUnknown form below.
    return blockTypeIndex().value(*blockType, nullptr);
}

const ColumnTypeMeta& metaForBlockTypeOrUnknown(const std::optional<QString>& blockType) {
    const ColumnTypeMeta* meta = metaForBlockType(blockType);
    return meta ? *meta : columnTypeMeta(ColumnType::unknown);
}

bool isMaskedColumnType(const std::optional<QString>& blockType) {
    // Compares identity, which works because both sides refer into kMetas. An absent or unlisted
    // block type yields the unknown meta and is therefore not masked.
    return &metaForBlockTypeOrUnknown(blockType) == &columnTypeMeta(ColumnType::passwordBlock);
}

// The result can be coarser than the block type: a "quick_formula_block" column comes back as
// numberBlock.
ColumnType columnTypeOf(const ViewerColumnDto& column) { return metaForBlockTypeOrUnknown(column.blockType).type; }

} // namespace vl
