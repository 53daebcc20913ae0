#pragma once

// The modem firmware update: the offers of the installation's data file (table mdModemFota:
// VERSION, URL, COMMENT in Base64) and the job that hands one to the module (table "GFOTA",
// then the start of the update and a restart), and for the modems that fetch their update
// from an address the user gives (the modem update dialog) the checks and the command list.
// The caller learns the outcome from its callback: the module's refusal is never silent.
#include "BaseDM.h"

#include <QString>

#include <functional>

class TdmFota final : public TdmBase
{
    Q_OBJECT
public:
    explicit TdmFota(QObject *_Parent = nullptr, TLocalizer *_Localizer = nullptr);
    ~TdmFota() override;

    TMemData &mdModemFota() const { return *m_ModemFota; }

    // Fills the table from the data file (a missing file is logged).
    bool InitModemFota(const QString &_FileName);
    // True when an offer has exactly _Version as its VERSION; the table stands on it then.
    bool HasModemFotaUpdate(const QString &_Version);
    // The current offer's comment, decoded from Base64 (the question shows it).
    QString OfferComment() const;
    // Queues the current offer as a silent job on _Main's engine: delete every GFOTA record,
    // add the offer, start the update, restart the module. _Done(true) after the module took
    // every step, _Done(false) otherwise; false (with _Done(false)) when it cannot be queued.
    bool SendModemFotaUpdate(TdmMain &_Main, std::function<void(bool _Succeeded)> _Done);

    // The modem update dialog (modems that fetch their update themselves):
    // The available firmware key in a reply to "FOTA:CFG.AVER?" ("FOTA:CFG.AVER=" + key):
    // empty for a refusal, an empty key, or one with a control character or a character of
    // the module's notation.
    static QString ModemKey(const QString &_Reply);
    // An address with a scheme and a host, nothing that would end a command line.
    static bool IsDownloadAddress(const QString &_Address);
    // The command list of the update: reset the offers, add key and address (Base64 of its
    // UTF-8), start; separated by CR for a custom-command job.
    static QString UpdateCommands(const QString &_Key, const QString &_Address);
    // Compares two version texts ("V8.01.0.8275") by their numbers, left to right: -1, 0, 1.
    static int CompareVersions(const QString &_Left, const QString &_Right);

private:
    TMemData *m_ModemFota;
};
