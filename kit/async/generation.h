#pragma once

#include <cstdint>

namespace vl::kit {

// Tells the newest of overlapping operations apart: take a ticket when starting, and apply the
// result only while the ticket is still current.
class Generation {
public:
    using Ticket = std::uint64_t;

    Ticket next() { return ++current_; }
    Ticket current() const { return current_; }
    bool isCurrent(Ticket ticket) const { return ticket == current_; }
    // Makes every ticket handed out so far stale.
    void bump() { ++current_; }

private:
    Ticket current_ = 0;
};

} // namespace vl::kit
