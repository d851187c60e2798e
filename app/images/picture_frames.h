#pragma once
// The messages the app and its picture worker exchange over one local packet socket (SOCK_SEQPACKET), one
// message each way per picture, in this machine's byte order (both ends are built together). The worker first
// sends a PictureReady, which says how it is shut in. Each PictureRequest comes with two memory files: the picture
// bytes (`length` bytes, sealed against any change) and the room for the answer (`room` bytes, sealed against shrinking
// and growing), into which the worker writes the pixel rows before it sends its PictureReply. So the bytes and the
// pixels cross in shared memory, and each picture costs one wake-up each way.

#include <QtGlobal>

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <span>

// Built with the address sanitizer, whose shadow memory no limit of a process's data can leave room for.
#if defined(__SANITIZE_ADDRESS__)
#define VL_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VL_ADDRESS_SANITIZER 1
#endif
#endif

namespace vl {

inline constexpr quint32 kPictureFrameMark = 0x56504B32; // "VPK2"

// The exit status of a worker that ended itself past its bounds (the decode's CPU time, its memory): the
// picture asked too much and is refused for good. Any other end (killed, crashed, timed out) says nothing of
// the picture, which is asked again.
inline constexpr int kPictureWorkerPastBounds = 3;

// The memory files that come with a request, in this order.
inline constexpr int kPictureRequestFiles = 2;

// What a worker put in place before it read any picture (picture_sandbox.h), in PictureReady::shutIn.
inline constexpr quint32 kShutInNoNewPrivileges = 1;
inline constexpr quint32 kShutInSystemCalls = 2; // its system calls filtered
inline constexpr quint32 kShutInEveryThread = 4; // all of it on every thread it has and will have

struct PictureReady {
    quint32 mark = kPictureFrameMark;
    quint32 shutIn = 0;  // kShutIn* flags
    qint32 landlock = 0; // the Landlock ABI of its rule set; 0 when it has none
};

struct PictureRequest {
    quint32 mark = kPictureFrameMark;
    qint32 boxWidth = 0;
    qint32 boxHeight = 0;
    qint32 mode = 0;      // Qt::AspectRatioMode
    quint64 sequence = 0; // drawn at random for each request
    qint64 length = 0;    // the picture bytes in the first file
    qint64 room = 0;      // what the second file takes of an answer's pixel rows
    qint64 cpuMs = 0;     // the CPU time the decode may take; past it the worker ends itself
};

struct PictureReply {
    quint32 mark = kPictureFrameMark;
    qint32 ownWidth = -1; // the picture's own size; -1 when its header could not be read
    qint32 ownHeight = -1;
    qint32 format = 0;    // QImage::Format; Format_Invalid when the picture is refused
    quint64 sequence = 0; // the request's
    qint32 width = 0;
    qint32 height = 0;
    qint64 stride = 0;
    qint32 colours = 0;     // entries of the colour table of an indexed image
    qint32 colourSpace = 0; // QColorSpace::SRgb, or 0 for none
    qint64 length = 0;      // stride * height, written at the start of the room
    quint32 colourTable[256] = {};
};

// One message of at most `length` bytes, and the files that came with it: the first `files.size()` are kept in
// `files`, the others closed unread. `how` adds to recvmsg's flags (files are always close-on-exec).
struct ReceivedFrame {
    ssize_t got = 0;      // recvmsg's answer: 0 when the other end closed
    int flags = 0;        // the message's: MSG_TRUNC, MSG_CTRUNC
    std::size_t kept = 0; // files kept
    bool extra = false;   // files closed unread
};

inline ReceivedFrame receiveFrame(int channel, void* into, std::size_t length, std::span<int> files, int how) {
    iovec part{into, length};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * (kPictureRequestFiles + 2))];
    msghdr message{};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    ReceivedFrame received;
    do
        received.got = ::recvmsg(channel, &message, MSG_CMSG_CLOEXEC | how);
    while (received.got < 0 && errno == EINTR);
    if (received.got < 0)
        return received;
    received.flags = message.msg_flags;
    for (cmsghdr* header = CMSG_FIRSTHDR(&message); header != nullptr; header = CMSG_NXTHDR(&message, header)) {
        if (header->cmsg_level != SOL_SOCKET || header->cmsg_type != SCM_RIGHTS)
            continue;
        for (std::size_t i = 0; i < (header->cmsg_len - CMSG_LEN(0)) / sizeof(int); ++i) {
            int file = -1;
            std::memcpy(&file, CMSG_DATA(header) + i * sizeof(int), sizeof file);
            if (received.kept < files.size()) {
                files[received.kept++] = file;
            } else {
                ::close(file);
                received.extra = true;
            }
        }
    }
    return received;
}

} // namespace vl
