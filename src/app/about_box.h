#pragma once
// The About box: names the program, shows its version and leads to the maker's web site and
// e-mail address. Created hidden at start-up and shown modally from the tester window.

#include "tester_version.h"
#include "ui_about_box.h"

#include <QDialog>

inline constexpr const char *MakerWebAddress = "https://www.quillonex.example";
inline constexpr const char *MakerMailAddress = "support@quillonex.example";
inline constexpr const char *ProgramVersion = "V" TESTER_VERSION;

class TAboutBox : public QDialog, public Ui::AboutBox {
    Q_OBJECT
public:
    explicit TAboutBox(QWidget *parent = nullptr);

    void OkBtnClick();
    void Image2Click();

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void FormCreate();
    void FormShow();
    void ApplyLook();
};
