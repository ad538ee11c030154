/*
 * Installs, once per process, an accessibility factory that gives each non-editable QComboBox an
 * interface of its own. Its name is the box's accessible name when one is set, otherwise the item
 * shown, and its value is always the item shown. The popup's list view is exposed as its single
 * child, and both the show-menu and press actions toggle that popup. For any other class, and for
 * editable boxes, the factory returns null and Qt keeps its own interface.
 */
#include "console/AccessibleComboBox.h"

#include <QAbstractItemView>
#include <QAccessibleWidget>
#include <QComboBox>

namespace {

class AccessibleDropDownList : public QAccessibleWidget {
public:
    explicit AccessibleDropDownList(QComboBox* box) : QAccessibleWidget(box, QAccessible::ComboBox) {}

    QString text(QAccessible::Text kind) const override {
        // An empty accessible name falls through to the current item, so an unlabelled box is
        // still named.
        if (kind == QAccessible::Name && !Box()->accessibleName().isEmpty()) {
            return Box()->accessibleName();
        }
        if (kind == QAccessible::Name || kind == QAccessible::Value) {
            return Box()->currentText();
        }
        return QAccessibleWidget::text(kind);
    }

    // The open list is its one child.
    int childCount() const override { return Box()->view() != nullptr ? 1 : 0; }
    QAccessibleInterface* child(int index) const override {
        return index == 0 && Box()->view() != nullptr ? QAccessible::queryAccessibleInterface(Box()->view()) : nullptr;
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        return child != nullptr && Box()->view() != nullptr && child->object() == Box()->view() ? 0 : -1;
    }

    QStringList actionNames() const override { return {showMenuAction(), pressAction()}; }
    // Both listed actions toggle the popup: they hide it while the view is visible and show it
    // otherwise. Other action names go to the base class.
    void doAction(const QString& action) override {
        if (action != showMenuAction() && action != pressAction()) {
            QAccessibleWidget::doAction(action);
        } else if (Box()->view() != nullptr && Box()->view()->isVisible()) {
            Box()->hidePopup();
        } else {
            Box()->showPopup();
        }
    }

private:
    QComboBox* Box() const { return static_cast<QComboBox*>(widget()); }
};

QAccessibleInterface* DropDownListFactory(const QString& className, QObject* object) {
    auto* box = qobject_cast<QComboBox*>(object);
    if (className != QLatin1String("QComboBox") || box == nullptr || box->isEditable()) {
        return nullptr;
    }
    return new AccessibleDropDownList(box);
}

}  // namespace

void NameDropDownListsByTheirAccessibleName() {
    // The static's initializer runs only once, so repeated calls install the factory a single
    // time.
    static const bool installed = [] {
        QAccessible::installFactory(DropDownListFactory);
        return true;
    }();
    (void)installed;
}
