// The real file dialog of the prompts, offscreen: which files each type lists, what it accepts, where it
// opens, where it keeps its history, and that no folder can stop it.

#include <gtest/gtest.h>

#include <QAbstractItemModel>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <functional>

#include "console/Prompts.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TestHome.h"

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

QModelIndex ListedAs(const QListView* list, const QString& name) {
    const QAbstractItemModel* model = list->model();
    for (int row = 0; row < model->rowCount(list->rootIndex()); ++row) {
        const QModelIndex index = model->index(row, 0, list->rootIndex());
        if (index.data().toString() == name) {
            return index;
        }
    }
    return {};
}

// Runs the real dialog of the request; `operate` acts on it once it is shown, as the operator would, and
// leaves it closed. Any message box it raises is recorded and closed.
std::optional<QString> RunFileDialog(const FileDialogRequest& request, const std::function<void(QFileDialog&)>& operate,
                                     QStringList* boxes = nullptr) {
    QTimer boxWatch;
    QObject::connect(&boxWatch, &QTimer::timeout, [&] {
        for (QWidget* window : QApplication::topLevelWidgets()) {
            if (auto* box = qobject_cast<QMessageBox*>(window); box != nullptr && box->isVisible()) {
                if (boxes != nullptr) {
                    *boxes << box->text();
                }
                box->reject();
            }
        }
    });
    boxWatch.start(20);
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
        operate(*dialog);
        if (dialog->isVisible()) {
            ADD_FAILURE() << "the dialog was left open";
            dialog->reject();
        }
    });
    QtPrompts prompts;
    return prompts.ChooseFile(request);
}

QListView* FileList(QFileDialog& dialog) {
    auto* list = dialog.findChild<QListView*>("listView");
    EXPECT_NE(list, nullptr) << "the dialog has no list of files";
    return list;
}

FileDialogRequest SecondButtonsRequest(const QString& folder) {
    FileDialogRequest request;
    request.filters = {{"Template File(*.fpt)", "*.fpt"}, {"All Files (*.*)", "*"}};
    request.defaultSuffix = "fpt";
    request.allowMultiple = true;
    request.startFolder = folder;
    return request;
}

class FileDialog : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_folder.isValid());
        for (const char* name : {"a.fpt", "b.fpt", "plain", "x.y"}) {
            QFile file(m_folder.filePath(name));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        }
    }
    QTemporaryDir m_folder;
};

TEST_F(FileDialog, AllFilesListsNamesWithoutADotAndTheDialogOpensInTheStartFolder) {
    QString openedIn;
    QStringList types;
    QStringList listedPerType[2];
    const std::optional<QString> chosen =
        RunFileDialog(SecondButtonsRequest(m_folder.path()), [&](QFileDialog& dialog) {
            openedIn = dialog.directory().absolutePath();
            const auto* typeBox = dialog.findChild<QComboBox*>("fileTypeCombo");
            QListView* list = FileList(dialog);
            if (typeBox == nullptr || list == nullptr) {
                ADD_FAILURE() << "the dialog has no list of types";
                dialog.reject();
                return;
            }
            for (int index = 0; index < typeBox->count(); ++index) {
                types << typeBox->itemText(index);
            }
            const QStringList expected[2] = {{"a.fpt", "b.fpt"}, {"a.fpt", "b.fpt", "plain", "x.y"}};
            for (int type = 0; type < 2; ++type) {
                dialog.selectNameFilter(dialog.nameFilters().at(type));
                // The folder is read in the background: wait for the listing, then take what it shows.
                (void)QTest::qWaitFor([&] { return Listed(list) == expected[type]; }, 5000);
                listedPerType[type] = Listed(list);
            }
            // The operator picks the file without a dot from the list.
            list->selectionModel()->select(ListedAs(list, "plain"),
                                           QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
            QMetaObject::invokeMethod(&dialog, "accept");
        });

    EXPECT_EQ(openedIn, QDir(m_folder.path()).absolutePath());
    EXPECT_EQ(types, QStringList({"Template File(*.fpt)", "All Files (*.*)"}))
        << "the texts as the operator knows them";
    EXPECT_EQ(listedPerType[0], QStringList({"a.fpt", "b.fpt"}));
    EXPECT_EQ(listedPerType[1], QStringList({"a.fpt", "b.fpt", "plain", "x.y"}));
    ASSERT_TRUE(chosen);
    EXPECT_EQ(*chosen, m_folder.filePath("plain"));
}

// A file that does not exist is for whoever reads it to refuse ("Fail to open the template file !" at
// send); the dialog where several files may be chosen takes one too.
TEST_F(FileDialog, TheDialogForSeveralFilesTakesAMissingNameOrSeveralFiles) {
    QStringList boxes;
    const std::optional<QString> missing = RunFileDialog(
        SecondButtonsRequest(m_folder.path()),
        [&](QFileDialog& dialog) {
            auto* name = dialog.findChild<QLineEdit*>("fileNameEdit");
            ASSERT_NE(name, nullptr);
            QTest::keyClicks(name, "missing.fpt");
            QTest::keyClick(name, Qt::Key_Return);
        },
        &boxes);
    EXPECT_EQ(boxes, QStringList()) << "no box demands an existing file";
    ASSERT_TRUE(missing);
    EXPECT_EQ(*missing, m_folder.filePath("missing.fpt"));

    const std::optional<QString> several =
        RunFileDialog(SecondButtonsRequest(m_folder.path()), [&](QFileDialog& dialog) {
            QListView* list = FileList(dialog);
            ASSERT_NE(list, nullptr);
            ASSERT_TRUE(QTest::qWaitFor([&] { return ListedAs(list, "b.fpt").isValid(); }, 5000));
            // Clicked with Ctrl held, as the operator picks a second one.
            QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(ListedAs(list, "a.fpt")).center());
            QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::ControlModifier,
                              list->visualRect(ListedAs(list, "b.fpt")).center());
            QMetaObject::invokeMethod(&dialog, "accept");
        });
    ASSERT_TRUE(several);
    EXPECT_EQ(*several, QDir(m_folder.path()).absolutePath()) << "several files are reported by their folder";
}

TEST_F(FileDialog, ItsHistoryGoesIntoTheTestsOwnHomeNeverTheUsers) {
    (void)RunFileDialog(SecondButtonsRequest(m_folder.path()), [](QFileDialog& dialog) { dialog.reject(); });
    const QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    ASSERT_FALSE(config.isEmpty());
    EXPECT_TRUE(QFile::exists(config + "/QtProject.conf"));
    const QString users = QString::fromStdString(UsersOwnHome());
    for (const QString& folder : {QDir::homePath(), config}) {
        EXPECT_FALSE(folder == users || folder.startsWith(users + "/")) << folder.toStdString();
    }
}

// Listing /proc as root once read /proc/kmsg to tell its type, which never ends when the kernel has nothing
// new to say: the dialog, and the program, stopped for good. A child process does it, so that a hang is
// a failure at the deadline rather than a test that never ends.
TEST(FileDialogInProc, ListsItAndCloses) {
    ChildProcess child(PROC_FOLDER_DIALOG, {});
    const std::optional<int> exitCode = child.Wait(std::chrono::seconds(20));
    ASSERT_TRUE(exitCode) << "the dialog still lists /proc: " << child.Output();
    EXPECT_EQ(*exitCode, 0) << child.Output() << child.Errors();
    EXPECT_EQ(child.Output(), "listed kmsg\nclosed\n");
}

}  // namespace
