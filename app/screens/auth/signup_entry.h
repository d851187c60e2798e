#pragma once

#include <QString>

#include <optional>

namespace vl {

// The extra of "/auth/signup" from the workspace sign-in: the sign-up joins this workspace.
struct SignupEntry {
    std::optional<QString> tenantCompanyId;
};

} // namespace vl
