/*
 * Replays a model's signals on a separate copy of its rows so that tests can compare the two and
 * read the order of the signals. The constructor copies the current rows, attaches Qt's own model
 * tester and connects one handler per signal; after that the handlers do all the work while the
 * model updates. Some handlers also check the model in the middle of an update. Tests read the
 * copy and the log directly, and clear the log between steps.
 */
#pragma once

#include "kit/models/keyed_list_model.h"

#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QStringList>

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

namespace vl::kit::testing {

// Plays the part of a view: keeps its own copy of the rows and changes it only as the model's signals
// say. Had a signal been missing or wrong, the copy would drift from the model. Also logs the signals
// ("remove 1-2", "move 3-3>0", "insert 0-0", "change 2-2", "reset", "layout").
template <class Model>
class ModelMirror {
public:
    using Item = typename Model::ItemType;
    using Key = typename Model::KeyType;

    // The key function has to agree with the one the model uses, since the keys it gives are
    // passed to the model's rowOf. The handlers capture this, which holds because the QObject
    // member makes a mirror impossible to copy or move.
    ModelMirror(Model& model, std::function<Key(const Item&)> keyOf)
        : model_(model), keyOf_(std::move(keyOf)), rows(model.items()) {
        tester_ =
            std::make_unique<QAbstractItemModelTester>(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
        QObject::connect(&model, &QAbstractItemModel::rowsAboutToBeRemoved, &context_,
                         [this](const QModelIndex&, int first, int last) {
                             // The model still holds the rows at this signal, so the doomed ones
                             // can be compared with the copy before they go.
                             for (int row = first; row <= last; ++row)
                                 EXPECT_TRUE(model_.item(row) == rows.at(std::size_t(row))) << "removed row " << row;
                         });
        QObject::connect(&model, &QAbstractItemModel::rowsRemoved, &context_,
                         [this](const QModelIndex&, int first, int last) {
                             log << QStringLiteral("remove %1-%2").arg(first).arg(last);
                             // Qt's last row is inclusive while erase wants an end past it:
                             // "remove 1-1" erases from begin + 1 up to begin + 2.
                             rows.erase(rows.begin() + first, rows.begin() + last + 1);
                         });
        QObject::connect(&model, &QAbstractItemModel::rowsMoved, &context_,
                         [this](const QModelIndex&, int first, int last, const QModelIndex&, int destination) {
                             log << QStringLiteral("move %1-%2>%3").arg(first).arg(last).arg(destination);
                             const auto begin = rows.begin();
                             // Qt gives the destination as a row number from before the move,
                             // naming the row the block goes in front of. Moving row 0 to 2 in a,
                             // b, c gives b, a, c; moving row 1 to 0 in a, c gives c, a.
                             if (destination > first)
                                 std::rotate(begin + first, begin + last + 1, begin + destination);
                             else
                                 std::rotate(begin + destination, begin + first, begin + last + 1);
                         });
        QObject::connect(&model, &QAbstractItemModel::rowsInserted, &context_,
                         [this](const QModelIndex&, int first, int last) {
                             log << QStringLiteral("insert %1-%2").arg(first).arg(last);
                             for (int row = first; row <= last; ++row) {
                                 rows.insert(rows.begin() + row, model_.item(row));
                                 // The key lookup must already be right while the signal is
                                 // delivered, as a view may ask for it then.
                                 EXPECT_EQ(model_.rowOf(keyOf_(model_.item(row))), row) << "rowOf mid-update";
                             }
                         });
        QObject::connect(&model, &QAbstractItemModel::dataChanged, &context_,
                         [this](const QModelIndex& topLeft, const QModelIndex& bottomRight) {
                             log << QStringLiteral("change %1-%2").arg(topLeft.row()).arg(bottomRight.row());
                             for (int row = topLeft.row(); row <= bottomRight.row(); ++row) {
                                 EXPECT_TRUE(keyOf_(model_.item(row)) == keyOf_(rows.at(std::size_t(row))))
                                     << "a change may not put another item in row " << row;
                                 rows.at(std::size_t(row)) = model_.item(row);
                             }
                         });
        QObject::connect(&model, &QAbstractItemModel::modelReset, &context_, [this] {
            log << QStringLiteral("reset");
            rows = model_.items();
        });
        // Only logged: the copy keeps its old order, so after a reordering by layout change it no
        // longer equals the model's rows.
        QObject::connect(&model, &QAbstractItemModel::layoutChanged, &context_,
                         [this] { log << QStringLiteral("layout"); });
    }

private:
    Model& model_;
    std::function<Key(const Item&)> keyOf_;

public:
    std::vector<Item> rows;
    QStringList log;

private:
    // Declared after the rows and the log, so it is destroyed before them and its connections end
    // while both still exist.
    QObject context_;
    std::unique_ptr<QAbstractItemModelTester> tester_;
};

} // namespace vl::kit::testing
