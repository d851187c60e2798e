#pragma once

#include <QString>

#include <stdexcept>

namespace vl::kit {

// A received JSON value did not have the shape a reader needs. The whole read fails with it.
class JsonDecodeError : public std::runtime_error {
public:
    // memberPath like "rows[2].dataRowId" ("" for the root); expected and found name JSON kinds.
    JsonDecodeError(QString memberPath, QString expected, QString found);
    // A failure that is not about one member's kind (syntax, range).
    JsonDecodeError(QString memberPath, QString message);

    const QString& memberPath() const { return memberPath_; }
    const QString& expected() const { return expected_; }
    const QString& found() const { return found_; }

private:
    QString memberPath_;
    QString expected_;
    QString found_;
};

} // namespace vl::kit
