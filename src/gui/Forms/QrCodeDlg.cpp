/*
 * Builds a QR code for one of four APPID slots from the main data module's module properties and
 * lets the user copy, save or print it. DoBeforeShow reloads the identifier and slot names, clears
 * the cached state and calls UpdateQrCode; picking another slot calls UpdateQrCode again.
 * UpdateQrCode keeps the encoded text and a one-bit picture with a white quiet zone, which is
 * shown enlarged and enables or disables the three actions. Copy, Save and Print all work on
 * ScaledImage, and Save and Print write files through WritePicture. Two function-local statics, a
 * queue of file names and a PDF path, stand in for the save dialog and the printer.
 */
#include "QrCodeDlg.h"

#include "MessageDlg.h"

#include "Common/Localizer.h"
#include "Common/LogType.h"
#include "DataModules/AppidQrCode.h"
#include "DataModules/MainDM.h"
#include "DataModules/MemData.h"
#include "DataModules/MemField.h"
#include "DataModules/TidQrCode.h"

#include <QAction>
#include <QClipboard>
#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QPrinter>
#include <QPrinterInfo>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {

QString S(const char *_Text)
{
    return QString::fromLatin1(_Text);
}

// TextOr gets the constant as its own fallback, so a key the localizer lacks shows the key itself.
QString Text(const QString &_Constant)
{
    return TLocalizer::Instance().TextOr(_Constant, _Constant);
}

// Function-local static, so the queue is shared by every instance for the whole run; Save takes
// names from the front, first in first out.
QStringList &NextFileNames()
{
    static QStringList names;
    return names;
}

// Empty means Print goes to the default printer; any other value sends every later print to that
// PDF file.
QString &PrintOutputFile()
{
    static QString file;
    return file;
}

// The printed code's side on paper: large enough for any phone's camera at arm's length.
constexpr double PrintedSideMm = 80.0;

// Shown on screen at this many pixels per module.
constexpr int ScreenScale = 4;

} // namespace

// Each call queues one answer for one later Save; an empty name makes that Save return without
// writing, as a cancelled dialog would.
void TfrmGenerateQrCodeDlg::SetNextFileName(const QString &_FileName)
{
    NextFileNames().append(_FileName);
}

void TfrmGenerateQrCodeDlg::SetPrintOutputFile(const QString &_PdfFile)
{
    PrintOutputFile() = _PdfFile;
}

TfrmGenerateQrCodeDlg::TfrmGenerateQrCodeDlg(TdmMain &_Main, QWidget *_Parent)
    : TfrmBaseDlg(_Parent)
    , m_Main(_Main)
{
    setObjectName(S("frmGenerateQrCodeDlg"));
    QWidget *data = DataGroup();
    m_lblIdentifier = new QLabel(data);
    m_edIdentifier = new QLineEdit(data);
    m_edIdentifier->setObjectName(S("edIdentifier"));
    m_edIdentifier->setReadOnly(true);
    m_edIdentifier->setMinimumWidth(220);
    m_lblAppid = new QLabel(data);
    m_cbAppid = new QComboBox(data);
    m_cbAppid->setObjectName(S("cbAppid"));
    m_imgQrCode = new QLabel(data);
    m_imgQrCode->setObjectName(S("imgQrCode"));
    m_imgQrCode->setAlignment(Qt::AlignCenter);
    // At four pixels per module this is 164 × 164 pixels, so the label does not collapse while it
    // has no picture.
    m_imgQrCode->setMinimumSize(41 * ScreenScale, 41 * ScreenScale);
    // The widget's actions become its right-click menu; only copy and save are added to it, while
    // print stays a dialog button.
    m_imgQrCode->setContextMenuPolicy(Qt::ActionsContextMenu);

    auto *layout = new QVBoxLayout(data);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *form = new QFormLayout;
    form->addRow(m_lblIdentifier, m_edIdentifier);
    form->addRow(m_lblAppid, m_cbAppid);
    layout->addLayout(form);
    layout->addWidget(m_imgQrCode, 1);

    m_actCopy = new QAction(this);
    m_actCopy->setObjectName(S("actCopy"));
    m_actSave = new QAction(this);
    m_actSave->setObjectName(S("actSave"));
    m_actPrint = new QAction(this);
    m_actPrint->setObjectName(S("actPrint"));
    AddButton(m_actCopy);
    AddButton(m_actSave);
    AddButton(m_actPrint);
    m_imgQrCode->addAction(m_actCopy);
    m_imgQrCode->addAction(m_actSave);
    connect(m_actCopy, &QAction::triggered, this, &TfrmGenerateQrCodeDlg::Copy);
    connect(m_actSave, &QAction::triggered, this, &TfrmGenerateQrCodeDlg::Save);
    connect(m_actPrint, &QAction::triggered, this, &TfrmGenerateQrCodeDlg::Print);
    // Choosing another slot re-encodes at once; DoBeforeShow blocks this signal while it refills
    // the list.
    connect(m_cbAppid, &QComboBox::currentIndexChanged, this, [this] { UpdateQrCode(); });

    TfrmGenerateQrCodeDlg::Localize();
}

TfrmGenerateQrCodeDlg::~TfrmGenerateQrCodeDlg() = default;

void TfrmGenerateQrCodeDlg::Localize()
{
    TfrmBaseDlg::Localize();
    setWindowTitle(Text(S("QrCodeDlgCaption")));
    m_lblIdentifier->setText(Text(S("lblQrIdentifier")));
    // The slot label is the same in every language, so it bypasses Text.
    m_lblAppid->setText(S("APPID"));
    m_actCopy->setText(Text(S("actQrCopy")));
    m_actCopy->setToolTip(Text(S("actQrCopyHint")));
    m_actSave->setText(Text(S("actQrSave")));
    m_actSave->setToolTip(Text(S("actQrSaveHint")));
    m_actPrint->setText(Text(S("actQrPrint")));
    m_actPrint->setToolTip(Text(S("actQrPrintHint")));
}

void TfrmGenerateQrCodeDlg::DoBeforeShow()
{
    TfrmBaseDlg::DoBeforeShow();
    TMemData &properties = m_Main.mdModuleProperties();
    const auto property = [&properties](const QString &_Key) {
        const TMemField *field = properties.FindField(_Key);
        return field ? field->AsString() : QString();
    };
    // A property that is missing from the module data yields an empty string instead of failing.
    m_edIdentifier->setText(property(S("DEV:UCFG.MAC")));
    {
        // Without the blocker, clear, each addItem and setCurrentIndex would each call
        // UpdateQrCode on a half-built list; one explicit call at the end replaces them.
        const QSignalBlocker blocker(m_cbAppid);
        m_cbAppid->clear();
        for (int n = 1; n <= 4; ++n) {
            const QString name = property(QStringLiteral("APPID%1:CFG.NAME").arg(n)).trimmed();
            // Slots are numbered 1 to 4 in the item data; a blank or whitespace-only name falls
            // back to the localized "APPIDn" text, for example "APPID3".
            m_cbAppid->addItem(name.isEmpty() ? Text(QStringLiteral("APPID%1").arg(n)) : name, n);
        }
        m_cbAppid->setCurrentIndex(0);
    }
    // UpdateQrCode skips work when the text is unchanged, so the cache is cleared here to force a
    // rebuild from properties that may have changed since the last show.
    m_QrCodeText.clear();
    m_QRCodeBitmap = QImage();
    UpdateQrCode();
}

void TfrmGenerateQrCodeDlg::UpdateQrCode()
{
    const QString text = AppidQrText(m_Main.mdModuleProperties(), m_cbAppid->currentData().toInt());
    // An unchanged non-empty text means the picture already matches; an empty text always falls
    // through, so the picture and the actions are cleared.
    if (!text.isEmpty() && text == m_QrCodeText)
        return;
    m_QrCodeText = text;
    m_QRCodeBitmap = QImage();
    const TQrMatrix matrix = TidQrCode(text);
    // A matrix of size zero leaves the picture null, which empties the label and disables copy,
    // save and print below.
    if (matrix.Size > 0) {
        // The quiet zone is added on both sides, so a 25-module matrix gives a 25 + 2 × 4 = 33
        // pixel square.
        const int side = matrix.Size + 2 * QuietZone;
        m_QRCodeBitmap = QImage(side, side, QImage::Format_Mono);
        m_QRCodeBitmap.setColorCount(2);
        m_QRCodeBitmap.setColor(0, qRgb(255, 255, 255));
        m_QRCodeBitmap.setColor(1, qRgb(0, 0, 0));
        // Index 0 is white, so filling with 0 paints the background and the quiet zone; only dark
        // modules are set to index 1.
        m_QRCodeBitmap.fill(0);
        for (int y = 0; y < matrix.Size; ++y) {
            for (int x = 0; x < matrix.Size; ++x) {
                if (matrix.At(x, y))
                    m_QRCodeBitmap.setPixel(x + QuietZone, y + QuietZone, 1);
            }
        }
    }
    // On screen each module becomes a 4 × 4 block: 33 pixels grow to 132. FastTransformation keeps
    // the edges hard.
    if (m_QRCodeBitmap.isNull())
        m_imgQrCode->clear();
    else
        m_imgQrCode->setPixmap(QPixmap::fromImage(m_QRCodeBitmap.scaled(
            m_QRCodeBitmap.size() * ScreenScale, Qt::IgnoreAspectRatio, Qt::FastTransformation)));
    m_actCopy->setEnabled(!m_QRCodeBitmap.isNull());
    m_actSave->setEnabled(!m_QRCodeBitmap.isNull());
    m_actPrint->setEnabled(!m_QRCodeBitmap.isNull());
}

// Always 500 × 500, whatever the module count; 33 pixels scale by about 15.15, so blocks differ by
// one pixel. RGB32 gives the clipboard and the bitmap writer a full-colour image.
QImage TfrmGenerateQrCodeDlg::ScaledImage() const
{
    if (m_QRCodeBitmap.isNull())
        return QImage();
    // Sharp module edges: no smoothing between the pixels.
    return m_QRCodeBitmap.scaled(PictureSide, PictureSide, Qt::IgnoreAspectRatio, Qt::FastTransformation)
        .convertToFormat(QImage::Format_RGB32);
}

void TfrmGenerateQrCodeDlg::Copy()
{
    if (!m_QRCodeBitmap.isNull())
        QGuiApplication::clipboard()->setImage(ScaledImage());
}

void TfrmGenerateQrCodeDlg::Save()
{
    if (m_QRCodeBitmap.isNull())
        return;
    // The setting is read for the dialog's start folder and rewritten after a successful choice.
    TMemField &workDirectory = m_Main.Setting(S("WORK_DIRECTORY"));
    QString fileName;
    if (!NextFileNames().isEmpty()) {
        fileName = NextFileNames().takeFirst();
    } else {
        QFileDialog dialog(this, Text(S("actQrSaveHint")), workDirectory.AsString());
        dialog.setObjectName(S("dlgSaveQrCode"));
        dialog.setOptions(QFileDialog::DontUseNativeDialog);
        dialog.setNameFilters({ S("Bitmap (*.bmp)") });
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setFileMode(QFileDialog::AnyFile);
        // The suggested name comes from AppidQrFileName, built from the identifier and the slot's
        // shown name.
        dialog.selectFile(AppidQrFileName(m_edIdentifier->text(), m_cbAppid->currentText()));
        if (dialog.exec() == QDialog::Accepted)
            fileName = dialog.selectedFiles().value(0);
    }
    // A cancelled dialog or an empty queued name ends here, before the work directory is touched.
    if (fileName.isEmpty())
        return;
    const QFileInfo info(fileName);
    // The folder is stored with a trailing separator, so the next dialog opens where the last file
    // went.
    workDirectory.SetAsString(info.absolutePath() + QDir::separator());
    // Only a name with no suffix gets ".bmp"; a name with another suffix keeps it, and the file is
    // still written as BMP.
    if (info.suffix().isEmpty())
        fileName += S(".bmp");
    WritePicture(fileName);
}

bool TfrmGenerateQrCodeDlg::WritePicture(const QString &_FileName)
{
    // The format is given explicitly, so the suffix does not choose it.
    if (ScaledImage().save(_FileName, "BMP"))
        return true;
    Log(ltError, S("QrCodeSaveToFile # Failed"), _FileName);
    TfrmMessageDlg::Instance().ShowWarning(this, Text(S("QrCodeSaveFailed")));
    return false;
}

void TfrmGenerateQrCodeDlg::Print()
{
    if (m_QRCodeBitmap.isNull())
        return;
    // The printed picture is kept beside the program's data, named by the moment of printing.
    const QDir folder(QDir(m_Main.Paths().AppdataPath).filePath(S("QRCode")));
    const QString fileName = folder.filePath(
        S("QR-Code_") + QDateTime::currentDateTime().toString(S("yyyyMMddHHmmss")) + S(".bmp"));
    // mkpath(".") creates the folder and any missing parents; a failure is reported like a failed
    // save.
    if (!folder.mkpath(S("."))) {
        Log(ltError, S("QrCodeSaveToFile # Failed"), fileName);
        TfrmMessageDlg::Instance().ShowWarning(this, Text(S("QrCodeSaveFailed")));
        return;
    }
    if (!WritePicture(fileName))
        return;
    // The picture is read back from the written file, so the page shows exactly what was kept on
    // disk.
    const QImage picture(fileName);

    // Straight to the default printer, as the desktop's "print" does; tests print to a PDF file.
    QPrinter printer(QPrinter::HighResolution);
    // A PDF path set by SetPrintOutputFile skips the default-printer check entirely.
    if (!PrintOutputFile().isEmpty()) {
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(PrintOutputFile());
    } else if (QPrinterInfo::defaultPrinter().isNull()) {
        Log(ltWarning, S("QrCodePrint"), S("No default printer"));
        TfrmMessageDlg::Instance().ShowWarning(this, Text(S("QrCodeNoPrinter")));
        return;
    }
    printer.setDocName(QFileInfo(fileName).completeBaseName());
    QPainter painter;
    // A file that cannot be read back, or a printer that refuses to start, ends printing with a
    // warning; the saved file stays.
    if (picture.isNull() || !painter.begin(&printer)) {
        Log(ltError, S("QrCodePrint"), S("Printing failed: ") + printer.printerName());
        TfrmMessageDlg::Instance().ShowWarning(this, Text(S("QrCodePrintFailed")));
        return;
    }
    // Centred at the top of the page, sharp module edges.
    const QRectF page = printer.pageLayout().paintRectPixels(printer.resolution());
    // Side in device pixels: at 600 dpi, 80 / 25.4 × 600 ≈ 1890, capped by the printable width and
    // height so it always fits.
    const double side
        = std::min({ PrintedSideMm / 25.4 * printer.resolution(), page.width(), page.height() });
    // Coordinates are relative to the printable area: centred horizontally and at y = 0, the top
    // edge.
    const QRectF target((page.width() - side) / 2, 0, side, side);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    painter.drawImage(target, picture);
    painter.end();
    Log(ltInfo, S("QrCodePrint"), S("Printed: ") + fileName);
}
