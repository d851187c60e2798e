/*
 * Cuts an audio stream into equal chunks and queues them for upload in order, within a byte cap.
 * While flush awaits an upload, add and takeAll may change the queue, so ids_ runs in step with
 * chunks_ to tell which chunk is at the front.
 */
#include "app/meeting_note/meeting_note_chunks.h"

#include <utility>

namespace vl {

std::vector<QByteArray> MeetingNoteChunker::add(const QByteArray& bytes) {
    buffer_.append(bytes);
    std::vector<QByteArray> out;
    qsizetype at = 0;
    // With a chunk size of 320000, 700000 buffered bytes give two chunks and leave 60000. The size
    // must be above zero for the loop to end.
    while (buffer_.size() - at >= chunkSize_) {
        out.push_back(buffer_.mid(at, chunkSize_));
        at += chunkSize_;
    }
    if (at > 0)
        buffer_.remove(0, at);
    return out;
}

std::optional<QByteArray> MeetingNoteChunker::takeRemainder() {
    if (buffer_.isEmpty())
        return std::nullopt;
    QByteArray out = std::move(buffer_);
    buffer_ = QByteArray();
    return out;
}

void MeetingNoteChunkQueue::add(MeetingNoteChunk chunk) {
    bytes_ += chunk.bytes.size();
    chunks_.push_back(std::move(chunk));
    ids_.push_back(nextId_++);
    // The oldest audio goes first, but the newest chunk stays even if it alone exceeds the cap.
    while (bytes_ > cap_ && chunks_.size() >= 2) {
        bytes_ -= chunks_.front().bytes.size();
        chunks_.pop_front();
        ids_.pop_front();
        ++dropped_;
    }
}

QCoro::Task<bool> MeetingNoteChunkQueue::flush(Upload upload) {
    if (busy_)
        co_return chunks_.empty();
    busy_ = true;
    while (!chunks_.empty()) {
        const quint64 id = ids_.front();
        // A copy, because the queued chunk may be dropped during the upload.
        const MeetingNoteChunk chunk = chunks_.front();
        try {
            auto task = upload(chunk);
            co_await std::move(task);
        } catch (...) {
            busy_ = false;
            co_return false;
        }
        // If the sent chunk was removed meanwhile, the front is another one that has not gone up
        // and must stay.
        if (!ids_.empty() && ids_.front() == id) {
            bytes_ -= chunks_.front().bytes.size();
            chunks_.pop_front();
            ids_.pop_front();
        }
    }
    busy_ = false;
    co_return true;
}

std::vector<MeetingNoteChunk> MeetingNoteChunkQueue::takeAll() {
    std::vector<MeetingNoteChunk> out(std::make_move_iterator(chunks_.begin()), std::make_move_iterator(chunks_.end()));
    chunks_.clear();
    ids_.clear();
    bytes_ = 0;
    return out;
}

} // namespace vl
