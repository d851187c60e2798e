#pragma once

#include <boost/json/fwd.hpp>

#include <QList>
#include <QString>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vl {

// One cell as received. A number stays a number until its text is asked for; a text is kept in UTF-8,
// inline up to 14 bytes and in one shared buffer beyond. Sixteen bytes whatever it holds.
class CellData {
public:
    // Longer texts of many cells in a few large blocks; a block is freed with the last text in it.
    class TextArena {
    public:
        TextArena() = default;
        TextArena(const TextArena&) = delete;
        TextArena& operator=(const TextArena&) = delete;
        ~TextArena();

    private:
        friend class CellData;
        struct Chunk;
        void dropChunk() noexcept;
        Chunk* chunk_ = nullptr;
        std::size_t used_ = 0;
        std::size_t capacity_ = 0;
    };

    enum class Kind : std::uint8_t { absent, shortText, longText, integer, real };

    CellData() noexcept { raw_[0] = std::uint8_t(Kind::absent); }
    CellData(const CellData& other) noexcept;
    CellData(CellData&& other) noexcept;
    CellData& operator=(const CellData& other) noexcept;
    CellData& operator=(CellData&& other) noexcept;
    ~CellData();

    static CellData text(std::string_view utf8, TextArena* arena = nullptr);
    static CellData text(const QString& text);
    static CellData integer(std::int64_t value);
    static CellData real(double value);
    // A JSON value in its text form; numbers keep their kind, null is the empty text.
    static CellData fromJson(const boost::json::value& value, TextArena* arena = nullptr);

    Kind kind() const { return Kind(raw_[0]); }
    bool isAbsent() const { return kind() == Kind::absent; }
    bool isText() const { return kind() == Kind::shortText || kind() == Kind::longText; }
    // The UTF-8 bytes of a text; empty for other kinds.
    std::string_view utf8() const;
    std::int64_t integerValue() const { return word<std::int64_t>(); }
    double realValue() const { return word<double>(); }

    // The text form ("" when absent).
    QString toString() const;
    // The text form in UTF-8, written to out when it is not a text already; the view stays valid while
    // both this cell and out live unchanged.
    std::string_view utf8Form(std::string& out) const;

    // Equal text forms.
    friend bool operator==(const CellData& a, const CellData& b);

private:
    struct Blob;
    // Byte 0 the kind; a short text's size in byte 1 and its bytes from 2; a number or the buffer in 8..15.
    static constexpr std::size_t kInline = 14;
    alignas(8) std::uint8_t raw_[16];

    template <class T>
    T word() const {
        T value;
        std::memcpy(&value, raw_ + 8, sizeof value);
        return value;
    }
    template <class T>
    void setWord(T value) {
        std::memcpy(raw_ + 8, &value, sizeof value);
    }
    Blob* blob() const { return word<Blob*>(); }
    void release() noexcept;
};

// The keys of a set of rows, sorted as texts. Rows decoded from one answer (and rows of the same
// columns across answers) share one of these, so a row holds only its values.
struct ViewerColumnKeys {
    std::vector<QString> keys;

    // The position of a key, or -1.
    int indexOf(QStringView key) const;
    // One shared object per distinct key list among those still in use.
    static std::shared_ptr<const ViewerColumnKeys> intern(std::vector<QString> sortedKeys);
};

// Cells keyed by column field in decimal; every value reads as text. Copies share their data until one
// of them is changed, as a QMap's would.
class ViewerCells {
    friend class ViewerCellsReader;
    // The cells follow this header in the same allocation: rows are many, and one block each is the
    // smallest they get.
    struct Data {
        std::atomic<int> ref;
        std::uint32_t count; // one cell per key; absent where the row has no such cell
        std::shared_ptr<const ViewerColumnKeys> keys;

        CellData* cells() { return reinterpret_cast<CellData*>(this + 1); }
        const CellData* cells() const { return reinterpret_cast<const CellData*>(this + 1); }
        static Data* make(std::shared_ptr<const ViewerColumnKeys> keys, std::vector<CellData> cells);
        static Data* clone(const Data& other);
        static void drop(Data* data) noexcept;
    };

public:
    class const_iterator {
    public:
        using value_type = QString;
        using difference_type = std::ptrdiff_t;
        const_iterator() = default;
        const QString& key() const { return data_->keys->keys[std::size_t(index_)]; }
        QString value() const { return cell().toString(); }
        const CellData& cell() const { return data_->cells()[index_]; }
        QString operator*() const { return value(); }
        const_iterator& operator++();
        const_iterator operator++(int) {
            const_iterator before = *this;
            ++*this;
            return before;
        }
        friend bool operator==(const const_iterator& a, const const_iterator& b) { return a.index_ == b.index_; }

    private:
        friend class ViewerCells;
        const_iterator(const Data* data, int index) : data_(data), index_(index) {}
        const Data* data_ = nullptr;
        int index_ = 0;
    };
    using iterator = const_iterator;

    ViewerCells() = default;
    ViewerCells(const ViewerCells& other) noexcept;
    ViewerCells(ViewerCells&& other) noexcept : d_(std::exchange(other.d_, nullptr)) {}
    ViewerCells& operator=(const ViewerCells& other) noexcept;
    ViewerCells& operator=(ViewerCells&& other) noexcept;
    ~ViewerCells() { Data::drop(d_); }
    ViewerCells(std::initializer_list<std::pair<QString, QString>> list);
    // Cells over shared keys; cells holds one entry per key.
    ViewerCells(std::shared_ptr<const ViewerColumnKeys> keys, std::vector<CellData> cells);

    QString value(const QString& key) const;
    QString value(const QString& key, const QString& fallback) const;
    bool contains(const QString& key) const { return cell(key) != nullptr; }
    // The cell under a key, or null when there is none.
    const CellData* cell(const QString& key) const;
    const_iterator constFind(const QString& key) const;
    const_iterator find(const QString& key) const { return constFind(key); }
    const_iterator constBegin() const;
    const_iterator constEnd() const;
    const_iterator begin() const { return constBegin(); }
    const_iterator end() const { return constEnd(); }
    const_iterator cbegin() const { return constBegin(); }
    const_iterator cend() const { return constEnd(); }

    qsizetype size() const;
    bool isEmpty() const { return size() == 0; }
    QList<QString> keys() const;

    void insert(const QString& key, const QString& value);
    void insert(const QString& key, CellData value);
    qsizetype remove(const QString& key);

    const std::shared_ptr<const ViewerColumnKeys>& columnKeys() const;
    // The cell at a position of columnKeys(); absent past the end.
    const CellData& at(int index) const;

    friend bool operator==(const ViewerCells& a, const ViewerCells& b);

private:
    Data* d_ = nullptr;
    // Makes d_ this row's own before a change.
    Data& detach();
};

// Turns the "cells" objects of one answer into rows that share their keys; one reader per answer, as
// the keys of its rows are learned from the first and checked in order on the next.
class ViewerCellsReader {
public:
    ViewerCellsReader() = default;
    ViewerCellsReader(const ViewerCellsReader&) = delete;
    ViewerCellsReader& operator=(const ViewerCellsReader&) = delete;
    ~ViewerCellsReader();

    ViewerCells read(const boost::json::object& cells);

    // One "cells" object member by member, for a reader that sees the members as they are parsed: each
    // key is followed by its value. endRow() gives none when a key came twice.
    void beginRow();
    void cellKey(std::string_view key);
    void cellValue(CellData value);
    std::optional<ViewerCells> endRow();
    CellData::TextArena& texts() { return texts_; }

private:
    std::shared_ptr<const ViewerColumnKeys> keys_;
    std::vector<std::string> order_; // the keys of the last row in answer order
    std::vector<int> slots_;         // their positions in keys_
    CellData::TextArena texts_;
    // The row being read: in place while its keys follow order_, else kept aside until its end.
    ViewerCells row_;
    std::size_t count_ = 0;
    int slot_ = 0; // where the next value goes while in place
    bool matching_ = false;
    std::vector<std::string> ownKeys_;
    std::vector<CellData> ownValues_;
    void spill();
    void learn(const std::vector<std::string>& own);
};

} // namespace vl
