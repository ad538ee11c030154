// The real file dialog behind the second file button, offscreen: which files each type lists, and
// where it opens.

#include <gtest/gtest.h>

#include <QAbstractItemModel>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QItemSelectionModel>
#include <QListView>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "console/Prompts.h"

namespace {

// The names the dialog's list shows (files it filters out are not shown at all here).
QStringList Listed(const QListView* list) {
    QStringList names;
    const QAbstractItemModel* model = list->model();
    for (int row = 0; row < model->rowCount(list->rootIndex()); ++row) {
        const QModelIndex index = model->index(row, 0, list->rootIndex());
        if ((model->flags(index) & Qt::ItemIsEnabled) != 0) {
            names << index.data().toString();
        }
    }
    names.sort();
    return names;
}

TEST(FileDialog, AllFilesListsNamesWithoutADotAndTheDialogOpensInTheStartFolder) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    for (const char* name : {"a.fpt", "plain", "x.y"}) {
        QFile file(folder.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    FileDialogRequest request;
    request.filters = {{"Template File(*.fpt)", "*.fpt"}, {"All Files (*.*)", "*"}};
    request.defaultSuffix = "fpt";
    request.allowMultiple = true;
    request.startFolder = folder.path();

    QString openedIn;
    QStringList types;
    QStringList listedPerType[2];
    QTimer::singleShot(0, [&] {
        QFileDialog* dialog = nullptr;
        (void)QTest::qWaitFor(
            [&] {
                for (QWidget* window : QApplication::topLevelWidgets()) {
                    if (auto* shown = qobject_cast<QFileDialog*>(window); shown != nullptr && shown->isVisible()) {
                        dialog = shown;
                    }
                }
                return dialog != nullptr;
            },
            10000);
        if (dialog == nullptr) {
            ADD_FAILURE() << "no file dialog was shown";
            return;
        }
        openedIn = dialog->directory().absolutePath();
        const auto* typeBox = dialog->findChild<QComboBox*>("fileTypeCombo");
        const auto* list = dialog->findChild<QListView*>("listView");
        if (typeBox == nullptr || list == nullptr) {
            ADD_FAILURE() << "the dialog has no list of types or of files";
            dialog->reject();
            return;
        }
        for (int index = 0; index < typeBox->count(); ++index) {
            types << typeBox->itemText(index);
        }
        const QStringList expected[2] = {{"a.fpt"}, {"a.fpt", "plain", "x.y"}};
        for (int type = 0; type < 2; ++type) {
            dialog->selectNameFilter(dialog->nameFilters().at(type));
            // The folder is read in the background: wait for the listing, then take what it shows.
            (void)QTest::qWaitFor([&] { return Listed(list) == expected[type]; }, 5000);
            listedPerType[type] = Listed(list);
        }
        // The operator picks the file without a dot from the list.
        const QAbstractItemModel* model = list->model();
        for (int row = 0; row < model->rowCount(list->rootIndex()); ++row) {
            const QModelIndex index = model->index(row, 0, list->rootIndex());
            if (index.data().toString() == "plain") {
                list->selectionModel()->select(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
            }
        }
        QMetaObject::invokeMethod(dialog, "accept");
        if (dialog->isVisible()) {
            ADD_FAILURE() << "the chosen file was not accepted";
            dialog->reject();
        }
    });
    QtPrompts prompts;
    const std::optional<QString> chosen = prompts.ChooseFile(request);

    EXPECT_EQ(openedIn, QDir(folder.path()).absolutePath());
    EXPECT_EQ(types, QStringList({"Template File(*.fpt)", "All Files (*.*)"}))
        << "the texts as the operator knows them";
    EXPECT_EQ(listedPerType[0], QStringList{"a.fpt"});
    EXPECT_EQ(listedPerType[1], QStringList({"a.fpt", "plain", "x.y"}));
    ASSERT_TRUE(chosen);
    EXPECT_EQ(*chosen, folder.filePath("plain"));
}

}  // namespace
