#pragma once

#include <QByteArray>
#include <QCoroTask>

#include <deque>
#include <functional>
#include <optional>
#include <vector>

namespace vl {

// One piece of the recording: `seq` counts within `segment`, and a segment is one unbroken stretch of audio.
struct MeetingNoteChunk {
    int segment = 0;
    int seq = 0;
    QByteArray bytes;
};

// Recording order: by segment, then by seq within it.
inline bool recordedBefore(const MeetingNoteChunk& a, const MeetingNoteChunk& b) {
    return a.segment != b.segment ? a.segment < b.segment : a.seq < b.seq;
}

// Cuts a byte stream into equal chunks and keeps the rest until more arrives.
class MeetingNoteChunker {
public:
    static constexpr qsizetype kChunkSize = 320000; // 10 s of 16 kHz mono 16-bit audio

    explicit MeetingNoteChunker(qsizetype chunkSize = kChunkSize) : chunkSize_(chunkSize) {}

    std::vector<QByteArray> add(const QByteArray& bytes);
    std::optional<QByteArray> takeRemainder();
    qsizetype buffered() const { return buffer_.size(); }
    // The bytes not yet cut into a chunk.
    const QByteArray& pending() const { return buffer_; }

private:
    qsizetype chunkSize_;
    QByteArray buffer_;
};

// Chunks not yet uploaded, oldest first, bounded by bytes. One flush runs at a time, so uploads leave in order.
class MeetingNoteChunkQueue {
public:
    static constexpr qsizetype kCap = 9600000; // 5 minutes of audio

    using Upload = std::function<QCoro::Task<void>(const MeetingNoteChunk&)>;

    explicit MeetingNoteChunkQueue(qsizetype cap = kCap) : cap_(cap) {}

    void add(MeetingNoteChunk chunk);
    // Uploads from the front until empty; true when the queue was emptied. A failed upload leaves its chunk first.
    QCoro::Task<bool> flush(Upload upload);

    bool isEmpty() const { return chunks_.empty(); }
    int count() const { return static_cast<int>(chunks_.size()); }
    qsizetype bytesHeld() const { return bytes_; }
    qsizetype cap() const { return cap_; }
    int droppedCount() const { return dropped_; }
    bool busy() const { return busy_; }
    const std::deque<MeetingNoteChunk>& chunks() const { return chunks_; }
    // Takes every queued chunk out, oldest first.
    std::vector<MeetingNoteChunk> takeAll();

private:
    qsizetype cap_;
    std::deque<MeetingNoteChunk> chunks_;
    qsizetype bytes_ = 0;
    int dropped_ = 0;
    bool busy_ = false;
    std::deque<quint64> ids_;
    quint64 nextId_ = 1;
};

} // namespace vl
