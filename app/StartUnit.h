// SPDX-License-Identifier: GPL-3.0-or-later
// TStartForm: the splash window shown while the program starts.
#pragma once
#include <QWidget>

namespace velmora {

class TImageEx;

// The splash window shown while the program starts: one picture, no frame, on top.
class TStartForm : public QWidget {
    Q_OBJECT
public:
    explicit TStartForm(QWidget* parent = nullptr);
    ~TStartForm() override;

private:
    TImageEx* Image1;
};

} // namespace velmora
