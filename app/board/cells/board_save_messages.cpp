/*
 * Turns the exception of a refused or failed board write into one sentence for the member, and
 * tells whether the cell editor should stay open. The rejection code is tried first. Without one,
 * a refusal's own message is used if it contains Hangul, and a generic sentence comes last. Errors
 * that are not a ViewerSaveRejected and have no mapped code go to errorMessage.
 */
#include "app/board/cells/board_save_messages.h"

#include "app/api/error_messages.h"

#include <optional>

namespace vl {

namespace {

// None for a code without a sentence of its own, which lets the caller go on to its next source.
// Codes are compared exactly, case included.
std::optional<QString> codeText(const AppLocalizations& l10n, const QString& code) {
    if (code == QLatin1String("ROW_LOCKED"))
        return l10n.boardSaveRowLocked();
    if (code == QLatin1String("SUBGRID_ROLLUP_READONLY") || code == QLatin1String("READ_ONLY_COLUMN") ||
        code == QLatin1String("PROGRESS_FORMULA_READONLY") || code == QLatin1String("PERIOD_FORMULA_READONLY") ||
        code == QLatin1String("DEADLINE_FORMULA_READONLY"))
        return l10n.boardSaveCalculated();
    if (code == QLatin1String("REQUIRED_MISSING"))
        return l10n.boardSaveRequired();
    if (code == QLatin1String("CELL_VALUE_TOO_LONG") || code == QLatin1String("NUMBER_OUT_OF_RANGE") ||
        code == QLatin1String("INVALID_CELL_FORMAT"))
        return l10n.boardSaveInvalidFormat();
    if (code == QLatin1String("CELL_UNIQUE_VIOLATION"))
        return l10n.boardSaveUnique();
    if (code == QLatin1String("TABLE_WRITE_DENIED"))
        return l10n.boardSaveWriteDenied();
    return std::nullopt;
}

// One precomposed syllable (U+AC00 to U+D7A3) is enough; single jamo such as U+3131 do not count.
bool hasHangulSyllable(const QString& text) {
    for (const QChar c : text) {
        if (c.unicode() >= 0xAC00 && c.unicode() <= 0xD7A3)
            return true;
    }
    return false;
}

const ViewerSaveRejected* asRejection(const std::exception_ptr& error) {
    // Rethrowing an empty exception_ptr is undefined, so it is answered before the try.
    if (!error)
        return nullptr;
    try {
        std::rethrow_exception(error);
    } catch (const ViewerSaveRejected& rejected) {
        // The exception object outlives this frame: error holds it.
        return &rejected;
    } catch (...) {
        return nullptr;
    }
}

} // namespace

QString viewerSaveErrorMessage(const AppLocalizations& l10n, const std::exception_ptr& error) {
    const std::optional<QString> code = viewerRejectionCode(error);
    if (code) {
        if (auto text = codeText(l10n, *code))
            return *text;
    }
    const ViewerSaveRejected* rejected = asRejection(error);
    if (!rejected)
        return errorMessage(l10n, error);
    // The service's own Korean sentence says more than the generic one, but only when it names no code.
    if ((!code || code->isEmpty()) && rejected->message() && hasHangulSyllable(*rejected->message()))
        return *rejected->message();
    // Also reached when the code is present but unmapped, even if the message is Korean.
    return l10n.boardSaveGeneric();
}

// False without a code, and for refusals another value would not cure, such as ROW_LOCKED or
// TABLE_WRITE_DENIED.
bool keepsEditorOpen(const std::exception_ptr& error) {
    const std::optional<QString> code = viewerRejectionCode(error);
    if (!code)
        return false;
    return *code == QLatin1String("CELL_VALUE_TOO_LONG") || *code == QLatin1String("NUMBER_OUT_OF_RANGE") ||
           *code == QLatin1String("INVALID_CELL_FORMAT") || *code == QLatin1String("CELL_UNIQUE_VIOLATION") ||
           *code == QLatin1String("REQUIRED_MISSING");
}

} // namespace vl
