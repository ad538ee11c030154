// The real file dialog opened in /proc: waits until it lists kmsg, closes it, and says so. A dialog that
// reads what it lists never gets that far, nor closes, once /proc/kmsg has nothing new (as root).

#include <QApplication>
#include <QFileDialog>
#include <QListView>
#include <QTest>
#include <QTimer>
#include <cstdlib>
#include <iostream>

#include "console/Prompts.h"

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication application(argc, argv);
    QTimer::singleShot(0, [] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        auto* list = dialog != nullptr ? dialog->findChild<QListView*>("listView") : nullptr;
        if (list == nullptr) {
            std::cout << "no file dialog" << std::endl;
            std::exit(2);
        }
        const bool listed = QTest::qWaitFor(
            [list] {
                const QAbstractItemModel* model = list->model();
                for (int row = 0; row < model->rowCount(list->rootIndex()); ++row) {
                    if (model->index(row, 0, list->rootIndex()).data().toString() == "kmsg") {
                        return true;
                    }
                }
                return false;
            },
            10000);
        std::cout << (listed ? "listed kmsg" : "kmsg not listed") << std::endl;
        dialog->reject();
    });
    FileDialogRequest request;
    request.filters = {{"All Files (*.*)", "*"}};
    request.startFolder = "/proc";
    QtPrompts prompts;
    (void)prompts.ChooseFile(request);
    std::cout << "closed" << std::endl;
    return 0;
}
