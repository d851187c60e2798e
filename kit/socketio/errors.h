#pragma once

#include <stdexcept>
#include <string>

namespace vl::kit::sio {

// Every failure of an acknowledged emit derives from this.
class Error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// No acknowledgement arrived within the emit's time-out; the connection stays up.
class AckTimeoutError : public Error {
public:
    AckTimeoutError() : Error("ack time-out") {}
};

// The connection closed (or the client was destroyed) before the acknowledgement arrived.
class DisconnectedError : public Error {
public:
    explicit DisconnectedError(std::string reason) : Error("disconnected: " + reason), reason_(std::move(reason)) {}
    const std::string& reason() const { return reason_; }

private:
    std::string reason_;
};

// Nothing was sent: the client is not connected.
class NotConnectedError : public Error {
public:
    NotConnectedError() : Error("not connected") {}
};

// Nothing was sent: a frame would exceed the server's max payload.
class PayloadTooLargeError : public Error {
public:
    PayloadTooLargeError() : Error("payload too large") {}
};

// A malformed packet from the peer.
class ProtocolError : public Error {
public:
    using Error::Error;
};

} // namespace vl::kit::sio
