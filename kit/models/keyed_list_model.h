#pragma once

#include <QAbstractListModel>
#include <QHash>
#include <QString>

#include <algorithm>
#include <concepts>
#include <functional>
#include <iterator>
#include <optional>
#include <span>
#include <utility>
#include <vector>

namespace vl::kit {

// The untyped half of KeyedListModel: Qt's model interface and the diff that turns one list into the
// next with row-level signals. Views and proxies see an ordinary flat list model.
class KeyedListModelBase : public QAbstractListModel {
    Q_OBJECT
public:
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

protected:
    KeyedListModelBase(QHash<int, QByteArray> roleNames, QObject* parent);

    virtual int itemCount() const = 0;
    virtual QVariant itemData(int row, int role) const = 0;

    // Storage steps the diff performs between its begin/end signals; `source` rows index the incoming list.
    virtual void removeStored(int first, int count) = 0;
    // Moves rows [first, first + count) so they sit before what was row `destination` (Qt's convention).
    virtual void moveStored(int first, int count, int destination) = 0;
    virtual void insertStored(int row, int source, int count) = 0;
    // Takes the incoming value for a surviving row; true when it differs from the stored one.
    virtual bool replaceStored(int row, int source) = 0;

    // Removes, moves and inserts rows until the keys read as the incoming list. sourceRows[i] is the
    // current row of incoming item i, or -1 for a new one; each current row appears at most once.
    void applyStructure(std::span<const int> sourceRows);
    // Takes the incoming values of surviving rows, one dataChanged per run of changed rows.
    void applyChanges(std::span<const int> sourceRows);

private:
    QHash<int, QByteArray> roleNames_;
};

namespace detail {

// Key -> row. QHash takes qHash() or std::hash keys and allocates per block of entries, not per key,
// which keeps a 10,000-row update cheap.
template <class K>
class RowIndex {
public:
    void reserve(std::size_t n) { map_.reserve(qsizetype(n)); }
    void clear() { map_.clear(); }
    // Adds key at row unless it is there already; false for a duplicate.
    bool add(const K& key, int row) {
        const qsizetype before = map_.size();
        int& slot = map_[key];
        if (map_.size() == before)
            return false;
        slot = row;
        return true;
    }
    int rowOf(const K& key) const { return map_.value(key, -1); }

private:
    QHash<K, int> map_;
};

} // namespace detail

// A list model over a keyed list of T. setItems() publishes a new list as row removals, moves,
// insertions and dataChanged, so views keep their selection, scroll position and current row; only
// reset() resets. Items are matched by key(item), any key with qHash() or std::hash; among items with
// equal keys the first is kept and the later ones are dropped. Rows whose value compares equal
// (operator== when T has one) are left alone; without operator== every surviving row is reported
// changed. An update costs O(n log n) plus the distance of the rows it moves.
template <class T, class Key = QString>
class KeyedListModel : public KeyedListModelBase {
public:
    using ItemType = T;
    using KeyType = Key;
    using KeyFunction = std::function<Key(const T&)>;
    using DataFunction = std::function<QVariant(const T&, int role)>;

    KeyedListModel(KeyFunction key, DataFunction data, QHash<int, QByteArray> roleNames = {}, QObject* parent = nullptr)
        : KeyedListModelBase(std::move(roleNames), parent), key_(std::move(key)), data_(std::move(data)) {}

    // Publishes next row by row. Called again from a slot while an update is being published, the
    // newest list is applied right after the current one.
    void setItems(std::vector<T> next) { apply(std::move(next), false); }

    // Replaces the whole list with a model reset (for a different list, not an update of this one).
    void reset(std::vector<T> next) { apply(std::move(next), true); }

    const std::vector<T>& items() const { return items_; }
    // Throws std::out_of_range for a row outside the list.
    const T& item(int row) const { return items_.at(std::size_t(row)); }
    int count() const { return int(items_.size()); }

    // The row holding key, or -1.
    int rowOf(const Key& key) const {
        if (!rowsValid_) { // mid-update, from a slot: the index is rebuilt once the rows settle
            for (std::size_t row = 0; row < items_.size(); ++row) {
                if (key_(items_[row]) == key)
                    return int(row);
            }
            return -1;
        }
        return rows_.rowOf(key);
    }

protected:
    int itemCount() const override { return int(items_.size()); }
    QVariant itemData(int row, int role) const override { return data_(items_[std::size_t(row)], role); }

    void removeStored(int first, int count) override {
        items_.erase(items_.begin() + first, items_.begin() + first + count);
    }
    void moveStored(int first, int count, int destination) override {
        const auto begin = items_.begin();
        if (destination > first)
            std::rotate(begin + first, begin + first + count, begin + destination);
        else
            std::rotate(begin + destination, begin + first, begin + first + count);
    }
    void insertStored(int row, int source, int count) override {
        items_.insert(items_.begin() + row, std::make_move_iterator(incoming_.begin() + source),
                      std::make_move_iterator(incoming_.begin() + source + count));
    }
    bool replaceStored(int row, int source) override {
        T& stored = items_[std::size_t(row)];
        T& next = incoming_[std::size_t(source)];
        if constexpr (std::equality_comparable<T>) {
            if (stored == next)
                return false;
        }
        stored = std::move(next);
        return true;
    }

private:
    using Index = detail::RowIndex<Key>;

    struct Pending {
        std::vector<T> items;
        bool reset = false;
    };

    void apply(std::vector<T> next, bool reset) {
        if (applying_) {
            queued_ = Pending{std::move(next), reset};
            return;
        }
        applying_ = true;
        struct Done {
            KeyedListModel& model;
            ~Done() {
                model.applying_ = false;
                if (!model.rowsValid_) { // an update that threw part-way: index what is stored
                    model.rows_.clear();
                    for (std::size_t row = 0; row < model.items_.size(); ++row)
                        model.rows_.add(model.key_(model.items_[row]), int(row));
                    model.rowsValid_ = true;
                }
                model.incoming_.clear();
                model.queued_.reset();
            }
        } done{*this};
        Pending pending{std::move(next), reset};
        for (;;) {
            if (pending.reset)
                replaceAll(std::move(pending.items));
            else
                update(std::move(pending.items));
            if (!queued_)
                break;
            pending = std::move(*queued_);
            queued_.reset();
        }
    }

    void replaceAll(std::vector<T> next) {
        beginResetModel();
        items_.clear();
        rows_.clear();
        for (auto& item : next) {
            if (rows_.add(key_(item), int(items_.size())))
                items_.push_back(std::move(item));
        }
        endResetModel();
    }

    void update(std::vector<T> next) {
        Index nextRows;
        nextRows.reserve(next.size());
        std::vector<int> sourceRows;
        sourceRows.reserve(next.size());
        incoming_.clear();
        incoming_.reserve(next.size());
        for (auto& item : next) {
            const Key key = key_(item);
            if (!nextRows.add(key, int(incoming_.size())))
                continue;
            sourceRows.push_back(rows_.rowOf(key));
            incoming_.push_back(std::move(item));
        }
        rowsValid_ = false;
        applyStructure(sourceRows);
        rows_ = std::move(nextRows);
        rowsValid_ = true;
        applyChanges(sourceRows);
        incoming_.clear();
    }

    KeyFunction key_;
    DataFunction data_;
    std::vector<T> items_;
    Index rows_; // key -> row
    bool rowsValid_ = true;
    std::vector<T> incoming_;
    bool applying_ = false;
    std::optional<Pending> queued_;
};

} // namespace vl::kit
