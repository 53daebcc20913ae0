#pragma once

#include "BaseDlg.h"

#include <QImage>

class QComboBox;
class QLabel;
class QLineEdit;
class TdmMain;

// The QR code dialog ("QR-kód"): the code a mobile device scans to join the module through the
// cloud relay, for one of the four device slots (AppidQrText). The code is drawn one pixel per
// module with a quiet zone of four; copied to the clipboard, saved as a 500 × 500 bitmap or
// printed.
// Without the module's identifier, the relay's address or its port no code is shown.
class TfrmGenerateQrCodeDlg : public TfrmBaseDlg
{
    Q_OBJECT
public:
    static constexpr int QuietZone = 4;
    static constexpr int PictureSide = 500;

    explicit TfrmGenerateQrCodeDlg(TdmMain &_Main, QWidget *_Parent = nullptr);
    ~TfrmGenerateQrCodeDlg() override;

    void Localize() override;
    // The text last encoded (empty: no code shown) and the picture, one pixel per module.
    QString QrCodeText() const { return m_QrCodeText; }
    QImage QrCodeImage() const { return m_QRCodeBitmap; }
    // The picture as it is copied and saved.
    QImage ScaledImage() const;
    // The name the save dialog answers with next instead of showing itself (empty: cancelled).
    static void SetNextFileName(const QString &_FileName);
    // Printing goes to this PDF file instead of the default printer (empty: the printer).
    static void SetPrintOutputFile(const QString &_PdfFile);

protected:
    void DoBeforeShow() override;

private:
    void UpdateQrCode();
    void Copy();
    void Save();
    // The picture kept as a file under the program's data folder and sent to the printer.
    void Print();
    // Writes the 500 × 500 picture as a bitmap; a failure is logged and shown.
    bool WritePicture(const QString &_FileName);

    TdmMain &m_Main;
    QString m_QrCodeText;
    QImage m_QRCodeBitmap;
    QLabel *m_lblIdentifier;
    QLineEdit *m_edIdentifier;
    QLabel *m_lblAppid;
    QComboBox *m_cbAppid;
    QLabel *m_imgQrCode;
    QAction *m_actCopy;
    QAction *m_actSave;
    QAction *m_actPrint;
};
