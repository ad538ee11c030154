#pragma once

#include <QObject>

class QAction;
class QLineEdit;

// The "show" toggle inside the parameter edit while it takes a device password: an eye at the edit's end
// that shows what was typed while it is on, so that a typo can be seen before it becomes a password nobody
// knows. It is an action of the edit, not a control of the dialog, and it starts off.
class PasswordToggle : public QObject {
public:
    explicit PasswordToggle(QLineEdit& edit);

    // A password is masked and the toggle offered, off; any other parameter is shown and the toggle goes.
    void Offer(bool password);
    QAction* Action() const { return m_action; }

private:
    void Show(bool shown);

    QLineEdit& m_edit;
    QAction* m_action = nullptr;
};
