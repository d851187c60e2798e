#include "kit/models/keyed_list_model.h"

#include <algorithm>

namespace vl::kit {

namespace {

// Marks one longest strictly increasing subsequence of `values`: those rows keep their place and
// every other survivor is moved around them, which gives the fewest single moves. O(n log n).
std::vector<bool> longestIncreasing(const std::vector<int>& values) {
    const std::size_t n = values.size();
    std::vector<std::size_t> tails; // tails[len - 1]: index of the smallest last value of a run of len
    std::vector<std::size_t> parent(n, SIZE_MAX);
    for (std::size_t k = 0; k < n; ++k) {
        const auto it = std::lower_bound(tails.begin(), tails.end(), values[k],
                                         [&](std::size_t at, int value) { return values[at] < value; });
        if (it != tails.begin())
            parent[k] = *(it - 1);
        if (it == tails.end())
            tails.push_back(k);
        else
            *it = k;
    }
    std::vector<bool> member(n, false);
    for (std::size_t k = tails.empty() ? SIZE_MAX : tails.back(); k != SIZE_MAX; k = parent[k])
        member[k] = true;
    return member;
}

} // namespace

KeyedListModelBase::KeyedListModelBase(QHash<int, QByteArray> roleNames, QObject* parent)
    : QAbstractListModel(parent), roleNames_(std::move(roleNames)) {}

int KeyedListModelBase::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : itemCount(); }

QVariant KeyedListModelBase::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.model() != this || index.row() < 0 || index.row() >= itemCount())
        return {};
    return itemData(index.row(), role);
}

QHash<int, QByteArray> KeyedListModelBase::roleNames() const {
    return roleNames_.isEmpty() ? QAbstractListModel::roleNames() : roleNames_;
}

void KeyedListModelBase::applyStructure(std::span<const int> sourceRows) {
    const int oldCount = itemCount();
    const int n = int(sourceRows.size());
    std::vector<int> targetOf(std::size_t(oldCount), -1); // incoming index of each current row
    for (int i = 0; i < n; ++i) {
        if (sourceRows[i] >= 0)
            targetOf[std::size_t(sourceRows[i])] = i;
    }

    // Removals run from the back, so the rows still to remove keep their numbers.
    for (int row = oldCount - 1; row >= 0;) {
        if (targetOf[std::size_t(row)] >= 0) {
            --row;
            continue;
        }
        const int last = row;
        while (row >= 0 && targetOf[std::size_t(row)] < 0)
            --row;
        beginRemoveRows({}, row + 1, last);
        removeStored(row + 1, last - row);
        endRemoveRows();
    }

    // order[row]: incoming index of the survivor at that row; position[incoming index]: its row.
    std::vector<int> order;
    order.reserve(std::size_t(n));
    for (int target : targetOf) {
        if (target >= 0)
            order.push_back(target);
    }
    std::vector<int> position(std::size_t(n), -1);
    for (std::size_t row = 0; row < order.size(); ++row)
        position[std::size_t(order[row])] = int(row);

    std::vector<int> survivors; // incoming indexes of survivors, in incoming order
    std::vector<int> rowsInIncomingOrder;
    survivors.reserve(order.size());
    rowsInIncomingOrder.reserve(order.size());
    for (int i = 0; i < n; ++i) {
        if (sourceRows[i] >= 0) {
            survivors.push_back(i);
            rowsInIncomingOrder.push_back(position[std::size_t(i)]);
        }
    }
    const std::vector<bool> stays = longestIncreasing(rowsInIncomingOrder);

    // Every other survivor goes right after the survivor that precedes it in the incoming list, which is
    // already in place; neighbours that travel together move as one block.
    int previous = -1;
    for (std::size_t k = 0; k < survivors.size();) {
        if (stays[k]) {
            previous = survivors[k++];
            continue;
        }
        const int first = position[std::size_t(survivors[k])];
        int count = 1;
        while (k + std::size_t(count) < survivors.size() && !stays[k + std::size_t(count)] &&
               position[std::size_t(survivors[k + std::size_t(count)])] == first + count)
            ++count;
        const int destination = previous < 0 ? 0 : position[std::size_t(previous)] + 1;
        if (destination != first) {
            beginMoveRows({}, first, first + count - 1, {}, destination);
            moveStored(first, count, destination);
            const auto begin = order.begin();
            int low = 0;
            int high = 0;
            if (destination > first) {
                std::rotate(begin + first, begin + first + count, begin + destination);
                low = first;
                high = destination;
            } else {
                std::rotate(begin + destination, begin + first, begin + first + count);
                low = destination;
                high = first + count;
            }
            for (int row = low; row < high; ++row)
                position[std::size_t(order[std::size_t(row)])] = row;
            endMoveRows();
        }
        k += std::size_t(count);
        previous = survivors[k - 1];
    }

    // The survivors now stand in incoming order, so each run of new items goes in at its own index.
    for (int i = 0; i < n;) {
        if (sourceRows[i] >= 0) {
            ++i;
            continue;
        }
        const int first = i;
        while (i < n && sourceRows[i] < 0)
            ++i;
        beginInsertRows({}, first, i - 1);
        insertStored(first, first, i - first);
        endInsertRows();
    }
}

void KeyedListModelBase::applyChanges(std::span<const int> sourceRows) {
    const int n = int(sourceRows.size());
    int runStart = -1;
    for (int row = 0; row <= n; ++row) {
        const bool changed = row < n && sourceRows[row] >= 0 && replaceStored(row, row);
        if (changed && runStart < 0) {
            runStart = row;
        } else if (!changed && runStart >= 0) {
            emit dataChanged(index(runStart), index(row - 1));
            runStart = -1;
        }
    }
}

} // namespace vl::kit
