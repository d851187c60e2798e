/*
 * Stores rows of table cells compactly. A cell is a small tagged value that holds short texts and
 * numbers itself and points to a counted block for long texts. A row is one shared, copy-on-write
 * block of cells, laid out by a sorted key list that rows have in common. A key that a row lacks
 * is an absent cell in its slot. The reader builds rows from JSON and expects a row's keys in the
 * order of the row before, so that values usually go straight to their slots.
 */
#include "app/api/dto/viewer_cells.h"
#include "kit/json/json_reader.h"

#include "kit/json/json_text_form.h"

#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

#include <QList>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vl {

// A block of memory that many long texts share. It is freed as a whole when its count reaches
// zero; its texts are not freed one by one.
struct CellData::TextArena::Chunk {
    std::atomic<long> ref; // the texts in it, and the arena while it still fills it
};

// The header of a long text, with the bytes following in the same allocation; bytes[1] only marks
// where they start. Which of the two counts applies depends on chunk, so copying and releasing
// must both test it.
struct CellData::Blob {
    TextArena::Chunk* chunk; // null for a text of its own
    std::atomic<int> ref;    // a text of its own counts here, one in a chunk counts in the chunk
    std::uint32_t size;
    char bytes[1];
};

namespace {
// Blocks start small, as a page of rows is small, and double up to the largest.
constexpr std::size_t kFirstChunkBytes = 4 * 1024;
// Must stay at least as large as kFirstChunkBytes, or the growth rule in text() would cap the
// first block below the size it relies on.
constexpr std::size_t kChunkBytes = 64 * 1024;
} // namespace

CellData::TextArena::~TextArena() { dropChunk(); }

// Gives up the arena's own reference only. Texts still in the block keep it alive, and the last of
// them frees it.
void CellData::TextArena::dropChunk() noexcept {
    if (chunk_ && chunk_->ref.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        chunk_->~Chunk();
        std::free(chunk_);
    }
    chunk_ = nullptr;
}

// Copies the raw bytes, which is enough for numbers and short texts; a long text then shares its
// block and counts one more user. Relaxed order suffices, as the source holds a reference
// throughout.
CellData::CellData(const CellData& other) noexcept {
    std::memcpy(raw_, other.raw_, sizeof raw_);
    if (kind() == Kind::longText) {
        Blob* b = blob();
        if (b->chunk)
            b->chunk->ref.fetch_add(1, std::memory_order_relaxed);
        else
            b->ref.fetch_add(1, std::memory_order_relaxed);
    }
}

CellData::CellData(CellData&& other) noexcept {
    std::memcpy(raw_, other.raw_, sizeof raw_);
    // Marks the source absent, so its destructor does not release the block that now belongs to
    // this cell.
    other.raw_[0] = std::uint8_t(Kind::absent);
}

CellData& CellData::operator=(const CellData& other) noexcept {
    if (this != &other) {
        // The copy takes its reference before the old content is released, so a block shared by
        // both sides cannot be freed in between.
        CellData copy(other);
        *this = std::move(copy);
    }
    return *this;
}

CellData& CellData::operator=(CellData&& other) noexcept {
    if (this != &other) {
        release();
        std::memcpy(raw_, other.raw_, sizeof raw_);
        other.raw_[0] = std::uint8_t(Kind::absent);
    }
    return *this;
}

CellData::~CellData() { release(); }

// Gives back one reference and leaves the cell absent, so a second call does nothing. The
// acquire-release decrement makes the other users' accesses finish before the last one frees the
// memory.
void CellData::release() noexcept {
    if (kind() != Kind::longText)
        return;
    Blob* b = blob();
    if (TextArena::Chunk* chunk = b->chunk) {
        if (chunk->ref.fetch_sub(1, std::memory_order_acq_rel) == 1) {
            chunk->~Chunk();
            std::free(chunk);
        }
    } else if (b->ref.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        b->~Blob();
        std::free(b);
    }
    raw_[0] = std::uint8_t(Kind::absent);
}

// Picks one of three places for the bytes: in the cell up to kInline, in the arena's block if one
// is given and the text is small enough, or in a block of its own.
CellData CellData::text(std::string_view utf8, TextArena* arena) {
    CellData cell;
    if (utf8.size() <= kInline) {
        cell.raw_[0] = std::uint8_t(Kind::shortText);
        cell.raw_[1] = std::uint8_t(utf8.size());
        if (!utf8.empty())
            std::memcpy(cell.raw_ + 2, utf8.data(), utf8.size());
        return cell;
    }
    // Rounds header and text up to a multiple of 8, so the next header in a chunk stays aligned.
    // With a 16-byte header, 20 bytes of text take (16 + 20 + 7) rounded down to 40.
    const std::size_t bytes = (offsetof(Blob, bytes) + utf8.size() + 7) & ~std::size_t(7);
    Blob* b = nullptr;
    // The limit is 1024 bytes, header included. A new chunk of at least 4096 bytes therefore has
    // room for such a text, and no second check is needed.
    if (arena && bytes <= kFirstChunkBytes / 4) {
        if (!arena->chunk_ || arena->used_ + bytes > arena->capacity_) {
            // From a capacity of 0 the sizes run 4, 8, 16, 32 and 64 KiB, then stay at 64.
            const std::size_t size = std::min(kChunkBytes, std::max(kFirstChunkBytes, arena->capacity_ * 2));
            void* memory = std::malloc(size);
            if (!memory)
                throw std::bad_alloc();
            // Dropped only once the new memory is there, so a failed allocation leaves the arena
            // as it was. The count of 1 below is the arena's own reference.
            arena->dropChunk();
            arena->chunk_ = new (memory) TextArena::Chunk{{1}};
            arena->used_ = (sizeof(TextArena::Chunk) + 7) & ~std::size_t(7);
            arena->capacity_ = size;
        }
        b = new (reinterpret_cast<char*>(arena->chunk_) + arena->used_)
            Blob{arena->chunk_, {0}, std::uint32_t(utf8.size()), {}};
        arena->used_ += bytes;
        arena->chunk_->ref.fetch_add(1, std::memory_order_relaxed);
    } else {
        void* memory = std::malloc(bytes);
        if (!memory)
            throw std::bad_alloc();
        // Counts itself from 1, while a text in a chunk leaves its own count at 0 and adds to the
        // chunk's.
        b = new (memory) Blob{nullptr, {1}, std::uint32_t(utf8.size()), {}};
    }
    std::memcpy(b->bytes, utf8.data(), utf8.size());
    cell.raw_[0] = std::uint8_t(Kind::longText);
    cell.setWord(b);
    return cell;
}

CellData CellData::text(const QString& text) {
    const QByteArray utf8 = text.toUtf8();
    return CellData::text(std::string_view(utf8.constData(), std::size_t(utf8.size())));
}

CellData CellData::integer(std::int64_t value) {
    CellData cell;
    cell.raw_[0] = std::uint8_t(Kind::integer);
    cell.setWord(value);
    return cell;
}

CellData CellData::real(double value) {
    CellData cell;
    cell.raw_[0] = std::uint8_t(Kind::real);
    cell.setWord(value);
    return cell;
}

// Maps each JSON kind to a cell. A null becomes an empty text, not an absent cell, so its key
// remains present in the row. Only JSON strings use the arena.
CellData CellData::fromJson(const boost::json::value& value, TextArena* arena) {
    switch (value.kind()) {
    case boost::json::kind::string: {
        const auto& s = value.get_string();
        return text(std::string_view(s.data(), s.size()), arena);
    }
    case boost::json::kind::int64:
        return integer(value.get_int64());
    case boost::json::kind::double_:
        return real(value.get_double());
    case boost::json::kind::null:
        return text(std::string_view());
    case boost::json::kind::bool_:
        return text(value.get_bool() ? std::string_view("true") : std::string_view("false"));
    default: {
        // An unsigned number within the signed range is an integer like any other; larger ones,
        // arrays and objects are kept in their text form.
        if (value.is_uint64() && value.get_uint64() <= std::uint64_t(INT64_MAX))
            return integer(std::int64_t(value.get_uint64()));
        return text(kit::jsonTextForm(value));
    }
    }
}

// The view points into the cell or its block, so it must not outlive the cell or a change to it.
// Numbers and absent cells give an empty view; utf8Form covers numbers.
std::string_view CellData::utf8() const {
    switch (kind()) {
    case Kind::shortText:
        return {reinterpret_cast<const char*>(raw_ + 2), raw_[1]};
    case Kind::longText:
        return {blob()->bytes, blob()->size};
    default:
        return {};
    }
}

QString CellData::toString() const {
    switch (kind()) {
    case Kind::absent:
        return {};
    case Kind::shortText:
    case Kind::longText: {
        const std::string_view bytes = utf8();
        return kit::toQString(bytes);
    }
    case Kind::integer:
        return QString::number(integerValue());
    case Kind::real:
        return kit::doubleTextForm(realValue());
    }
    return {};
}

// Texts are returned without copying; only numbers are written to out. The result may thus point
// into either the cell or out, and both must stay unchanged while it is used.
std::string_view CellData::utf8Form(std::string& out) const {
    if (isText())
        return utf8();
    if (kind() == Kind::absent)
        return {};
    const QByteArray bytes = toString().toUtf8();
    out.assign(bytes.constData(), std::size_t(bytes.size()));
    return out;
}

// Cells of different kinds are equal when their text forms are, so integer 5 equals the text "5".
// Two reals are compared by text form as well. An absent cell equals only another absent one,
// never an empty text.
bool operator==(const CellData& a, const CellData& b) {
    if (a.kind() == b.kind()) {
        switch (a.kind()) {
        case CellData::Kind::absent:
            return true;
        case CellData::Kind::integer:
            return a.integerValue() == b.integerValue();
        case CellData::Kind::shortText:
        case CellData::Kind::longText:
            return a.utf8() == b.utf8();
        case CellData::Kind::real:
            break;
        }
    }
    if (a.isAbsent() || b.isAbsent())
        return false;
    // Two buffers are needed, as both views may be in use at once.
    std::string x;
    std::string y;
    return a.utf8Form(x) == b.utf8Form(y);
}

// ---- keys

int ViewerColumnKeys::indexOf(QStringView key) const {
    // A binary search, so keys must be sorted by the same comparison of QString that intern's
    // callers use; an unsorted list would miss keys.
    const auto it = std::lower_bound(keys.begin(), keys.end(), key,
                                     [](const QString& k, QStringView wanted) { return QStringView(k) < wanted; });
    return it != keys.end() && QStringView(*it) == key ? int(it - keys.begin()) : -1;
}

// Returns the same list object for equal keys while it is still remembered, so that rows can share
// it. The caller must pass the keys sorted and without duplicates, as nothing here checks that.
std::shared_ptr<const ViewerColumnKeys> ViewerColumnKeys::intern(std::vector<QString> sortedKeys) {
    // A few recent key lists: tables are few at a time, and a page of rows rarely brings new columns.
    static std::mutex lock;
    // Weak references, so being remembered does not keep a list alive once its last row is gone.
    static std::vector<std::weak_ptr<const ViewerColumnKeys>> recent;
    const std::lock_guard guard(lock);
    for (auto it = recent.begin(); it != recent.end();) {
        auto live = it->lock();
        if (!live) {
            it = recent.erase(it);
            continue;
        }
        if (live->keys == sortedKeys)
            return live;
        ++it;
    }
    auto made = std::make_shared<const ViewerColumnKeys>(ViewerColumnKeys{std::move(sortedKeys)});
    // The oldest entry is forgotten at 32. Rows using it are unaffected, but equal keys asked for
    // later get a second object, so different pointers do not prove different keys.
    if (recent.size() >= 32)
        recent.erase(recent.begin());
    recent.push_back(made);
    return made;
}

// ---- cells

namespace {
const CellData& absentCell() {
    static const CellData none;
    return none;
}
} // namespace

ViewerCells::ViewerCells(std::initializer_list<std::pair<QString, QString>> list) {
    for (const auto& [key, value] : list)
        insert(key, value);
}

// Expects the cells in key order. Without any keys no block is made, and the row stays empty.
ViewerCells::ViewerCells(std::shared_ptr<const ViewerColumnKeys> keys, std::vector<CellData> cells) {
    if (!keys || keys->keys.empty())
        return;
    d_ = Data::make(std::move(keys), std::move(cells));
}

// Allocates header and cells as one block, with one slot per key. Missing cells become absent and
// surplus ones are ignored: 3 keys with 2 cells leave the third absent, and an empty list makes a
// wholly absent row.
ViewerCells::Data* ViewerCells::Data::make(std::shared_ptr<const ViewerColumnKeys> keys, std::vector<CellData> cells) {
    static_assert(sizeof(Data) % alignof(CellData) == 0, "the cells follow the header aligned");
    const std::size_t count = keys->keys.size();
    void* memory = std::malloc(sizeof(Data) + count * sizeof(CellData));
    if (!memory)
        throw std::bad_alloc();
    Data* data = new (memory) Data{{1}, std::uint32_t(count), std::move(keys)};
    CellData* out = data->cells();
    for (std::size_t i = 0; i < count; ++i)
        new (out + i) CellData(i < cells.size() ? std::move(cells[i]) : CellData());
    return data;
}

// A new block with a count of 1. The key list is shared, and so are long texts, which only gain a
// reference.
ViewerCells::Data* ViewerCells::Data::clone(const Data& other) {
    void* memory = std::malloc(sizeof(Data) + other.count * sizeof(CellData));
    if (!memory)
        throw std::bad_alloc();
    Data* data = new (memory) Data{{1}, other.count, other.keys};
    for (std::uint32_t i = 0; i < other.count; ++i)
        new (data->cells() + i) CellData(other.cells()[i]);
    return data;
}

void ViewerCells::Data::drop(Data* data) noexcept {
    if (!data || data->ref.fetch_sub(1, std::memory_order_acq_rel) != 1)
        return;
    // The cells were built by hand and must be destroyed by hand, before the header that holds
    // their count.
    for (std::uint32_t i = 0; i < data->count; ++i)
        data->cells()[i].~CellData();
    data->~Data();
    std::free(data);
}

ViewerCells::ViewerCells(const ViewerCells& other) noexcept : d_(other.d_) {
    if (d_)
        d_->ref.fetch_add(1, std::memory_order_relaxed);
}

ViewerCells& ViewerCells::operator=(const ViewerCells& other) noexcept {
    // Rows that already share a block need no work, which also covers self-assignment.
    if (d_ != other.d_) {
        if (other.d_)
            other.d_->ref.fetch_add(1, std::memory_order_relaxed);
        Data::drop(std::exchange(d_, other.d_));
    }
    return *this;
}

ViewerCells& ViewerCells::operator=(ViewerCells&& other) noexcept {
    if (this != &other)
        Data::drop(std::exchange(d_, std::exchange(other.d_, nullptr)));
    return *this;
}

// Must be called before any write to a cell, and only on a row that has a block. A block with
// other users is cloned first, so they do not see the change.
ViewerCells::Data& ViewerCells::detach() {
    if (d_->ref.load(std::memory_order_acquire) != 1)
        Data::drop(std::exchange(d_, Data::clone(*d_)));
    return *d_;
}

// Null for an unknown key and for an absent slot alike: a column known from other rows does not
// count as present here. The pointer is good only until the row is changed or lets go of its
// block.
const CellData* ViewerCells::cell(const QString& key) const {
    if (!d_)
        return nullptr;
    const int index = d_->keys->indexOf(key);
    if (index < 0 || d_->cells()[index].isAbsent())
        return nullptr;
    return &d_->cells()[index];
}

QString ViewerCells::value(const QString& key) const {
    const CellData* found = cell(key);
    return found ? found->toString() : QString();
}

// The fallback stands in for a missing cell only; a present empty text is returned as it is.
QString ViewerCells::value(const QString& key, const QString& fallback) const {
    const CellData* found = cell(key);
    return found ? found->toString() : fallback;
}

ViewerCells::const_iterator ViewerCells::constFind(const QString& key) const {
    if (!d_)
        return constEnd();
    const int index = d_->keys->indexOf(key);
    if (index < 0 || d_->cells()[index].isAbsent())
        return constEnd();
    return const_iterator(d_, index);
}

// Steps over absent slots. With the slots absent, "a", absent, 5 the positions are 1, then 3, then
// 4, which is the end.
ViewerCells::const_iterator& ViewerCells::const_iterator::operator++() {
    const int count = int(data_->count);
    do
        ++index_;
    while (index_ < count && data_->cells()[index_].isAbsent());
    return *this;
}

ViewerCells::const_iterator ViewerCells::constBegin() const {
    if (!d_)
        return {};
    // Starts before the first slot, so the step below also skips absent cells at the front; a
    // wholly absent row goes straight to the end.
    const_iterator it(d_, -1);
    ++it;
    return it;
}

ViewerCells::const_iterator ViewerCells::constEnd() const {
    if (!d_)
        return {};
    return const_iterator(d_, int(d_->count));
}

// Counts present cells by walking the slots, so it can be less than the number of column keys.
qsizetype ViewerCells::size() const {
    if (!d_)
        return 0;
    return qsizetype(
        std::count_if(d_->cells(), d_->cells() + d_->count, [](const CellData& c) { return !c.isAbsent(); }));
}

QList<QString> ViewerCells::keys() const {
    QList<QString> out;
    for (auto it = constBegin(); it != constEnd(); ++it)
        out.append(it.key());
    return out;
}

void ViewerCells::insert(const QString& key, const QString& value) { insert(key, CellData::text(value)); }

// Sets a cell, adding its column if the key list lacks it. A known key needs one write; a new one
// rebuilds the row with a longer list. An absent value is stored as empty text, so the key is
// present afterwards.
void ViewerCells::insert(const QString& key, CellData value) {
    if (value.isAbsent())
        value = CellData::text(std::string_view());
    if (d_) {
        const int index = d_->keys->indexOf(key);
        if (index >= 0) {
            detach().cells()[index] = std::move(value);
            return;
        }
    }
    std::vector<QString> keys = d_ ? d_->keys->keys : std::vector<QString>();
    const auto at = std::lower_bound(keys.begin(), keys.end(), key);
    // Taken now, because inserting into the vector invalidates the iterator.
    const auto offset = std::size_t(at - keys.begin());
    keys.insert(at, key);
    std::vector<CellData> cells;
    cells.reserve(keys.size());
    // Runs over the old cells and puts the new one before the cell at offset: adding b to a and c
    // gives offset 1 and the order a, b, c. An empty row skips the loop, so d_ is not touched.
    for (std::size_t i = 0; i + 1 < keys.size(); ++i) {
        if (i == offset)
            cells.push_back(std::move(value));
        // Copied rather than moved, since other rows may share the old block.
        cells.push_back(d_->cells()[i]);
    }
    // Reached when the new key sorts last, the one case where the loop does not place the value.
    if (cells.size() < keys.size())
        cells.push_back(std::move(value));
    Data::drop(std::exchange(d_, Data::make(ViewerColumnKeys::intern(std::move(keys)), std::move(cells))));
}

// Empties the slot but leaves the key list as it is, so other rows can go on sharing it and a
// later insert finds the slot again.
qsizetype ViewerCells::remove(const QString& key) {
    if (!contains(key))
        return 0;
    const int index = d_->keys->indexOf(key);
    detach().cells()[index] = CellData();
    return 1;
}

const std::shared_ptr<const ViewerColumnKeys>& ViewerCells::columnKeys() const {
    // A lasting empty list, because the function returns a reference even for a row without a
    // block.
    static const std::shared_ptr<const ViewerColumnKeys> none = std::make_shared<const ViewerColumnKeys>();
    return d_ ? d_->keys : none;
}

// Reads by slot, in the order of columnKeys(). An index outside the row gives the absent cell, so
// a caller may walk a longer key list than this row has.
const CellData& ViewerCells::at(int index) const {
    if (!d_ || index < 0 || std::uint32_t(index) >= d_->count)
        return absentCell();
    return d_->cells()[index];
}

// Compares present cells in key order and ignores absent slots, so rows laid out by different key
// lists can still be equal.
bool operator==(const ViewerCells& a, const ViewerCells& b) {
    if (a.d_ == b.d_)
        return true;
    auto x = a.constBegin();
    auto y = b.constBegin();
    const auto xEnd = a.constEnd();
    const auto yEnd = b.constEnd();
    for (; x != xEnd && y != yEnd; ++x, ++y)
        if (x.key() != y.key() || !(x.cell() == y.cell()))
            return false;
    return x == xEnd && y == yEnd;
}

// ---- reader

ViewerCellsReader::~ViewerCellsReader() = default;

// Takes over the key order of a finished row and makes sure that the shared list has all its keys.
// With a and b known, a row of c, a extends the list to a, b, c and sets the slots to 2, 0.
void ViewerCellsReader::learn(const std::vector<std::string>& own) {
    std::vector<QString> ownText;
    ownText.reserve(own.size());
    for (const std::string& key : own)
        ownText.push_back(kit::toQString(std::string_view(key.data(), key.size())));
    bool known = keys_ != nullptr;
    for (std::size_t i = 0; known && i < ownText.size(); ++i)
        known = keys_->indexOf(ownText[i]) >= 0;
    if (!known) {
        // Builds a new list instead of changing the old one, which earlier rows still use for
        // their layout. Known keys are kept, so the list only grows.
        std::vector<QString> all = keys_ ? keys_->keys : std::vector<QString>();
        all.insert(all.end(), ownText.begin(), ownText.end());
        std::sort(all.begin(), all.end());
        all.erase(std::unique(all.begin(), all.end()), all.end());
        keys_ = ViewerColumnKeys::intern(std::move(all));
    }
    order_ = own;
    slots_.clear();
    // Slots are looked up after the list is final, as a new key shifts the places of those behind
    // it.
    for (const QString& key : ownText)
        slots_.push_back(keys_->indexOf(key));
}

// Starts a row; then come cellKey and cellValue in pairs, and endRow. The row before must have
// been ended, since that leaves row_ without a block and this overwrites its pointer.
void ViewerCellsReader::beginRow() {
    count_ = 0;
    ownKeys_.clear();
    ownValues_.clear();
    matching_ = keys_ && !order_.empty();
    if (matching_)
        row_.d_ = ViewerCells::Data::make(keys_, {});
}

// Leaves the expected order: the cells placed so far move to the row's own key and value lists,
// where the rest will follow. It relies on each counted key having received its value.
void ViewerCellsReader::spill() {
    for (std::size_t i = 0; i < count_; ++i) {
        ownKeys_.push_back(order_[i]);
        ownValues_.push_back(std::move(row_.d_->cells()[slots_[i]]));
    }
    row_ = ViewerCells();
    matching_ = false;
}

void ViewerCellsReader::cellKey(std::string_view key) {
    // Position and key must both fit the last learned order. After id, name, age, a row of id,
    // name, city matches twice and then spills those two.
    if (matching_ && count_ < order_.size() && order_[count_] == key) {
        slot_ = slots_[count_++];
        return;
    }
    if (matching_)
        spill();
    ownKeys_.emplace_back(key);
    ++count_;
}

void ViewerCellsReader::cellValue(CellData value) {
    if (matching_)
        row_.d_->cells()[slot_] = std::move(value);
    else
        ownValues_.push_back(std::move(value));
}

// Finishes the row and clears row_ on every path. It gives none when a key occurs twice, and
// nothing is learned from such a row.
std::optional<ViewerCells> ViewerCellsReader::endRow() {
    if (count_ == 0) {
        row_ = ViewerCells();
        return ViewerCells();
    }
    // Learned orders have no duplicates, so a full match needs no check and its cells are already
    // in place.
    if (matching_ && count_ == order_.size())
        return std::exchange(row_, ViewerCells());
    // The row ended early, for example after 2 of 3 expected keys; its shorter order is learned
    // below.
    if (matching_)
        spill();
    // An object read as a document keeps one of two equal keys; the caller reads it that way instead.
    std::vector<std::string_view> sorted(ownKeys_.begin(), ownKeys_.end());
    std::sort(sorted.begin(), sorted.end());
    if (std::adjacent_find(sorted.begin(), sorted.end()) != sorted.end())
        return std::nullopt;
    // Has to come before the block is made and filled, as it sets both keys_ and slots_ for this
    // row.
    learn(ownKeys_);
    ViewerCells out;
    out.d_ = ViewerCells::Data::make(keys_, {});
    // The values are in the order read, and slots_ leads each to its column; columns that this row
    // lacks stay absent.
    for (std::size_t i = 0; i < ownValues_.size(); ++i)
        out.d_->cells()[slots_[i]] = std::move(ownValues_[i]);
    return out;
}

// Feeds a parsed object through the same calls as a row read piece by piece, with long texts
// placed in the reader's arena.
ViewerCells ViewerCellsReader::read(const boost::json::object& cells) {
    beginRow();
    for (const auto& member : cells) {
        cellKey(member.key());
        cellValue(CellData::fromJson(member.value(), &texts_));
    }
    // An object's keys are distinct.
    std::optional<ViewerCells> row = endRow();
    return row ? std::move(*row) : ViewerCells();
}

} // namespace vl
