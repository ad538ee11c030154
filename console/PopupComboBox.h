#pragma once

#include <QComboBox>
#include <functional>

// A drop-down list that says when it is about to open, so that what it lists can be brought up to date
// first.
class PopupComboBox : public QComboBox {
public:
    using QComboBox::QComboBox;

    void OnPopup(std::function<void()> handler) { m_onPopup = std::move(handler); }
    void showPopup() override {
        if (m_onPopup) {
            m_onPopup();
        }
        QComboBox::showPopup();
    }

private:
    std::function<void()> m_onPopup;
};
