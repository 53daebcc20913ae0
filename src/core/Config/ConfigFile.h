#pragma once

// Configuration files: the whole configuration held in the models saved to a file ("export")
// and loaded back ("import"), into the same or another module.
//
// The file is a TConfigArchive: first an identification entry named after the program
// ("Kestrel4_<major>_PRO|BASE_MODEM_Z6.info"), then one table file (TTableFile) per table in a
// fixed order: properties.mds (the property record), shemas.mds, inevents.mds, uevcfg.mds,
// serviceevents.mds, inputs.mds, voicecaptions.mds, admin_permissions.mds (the one record of
// the protected-settings switches). Only records visible through a table's filter are saved,
// so deleted event records stay out.
//
// An import changes the models only when the whole file is good: every table file is first
// parsed into a staging copy of its table and every value is checked against the field rules
// and what the module notation can carry; a refusal names the table, the row and the field
// and leaves the models exactly as they were. Then the tables are filled, each from its
// file (a table file missing from the archive leaves its table alone), with the change
// handlers quiet; the module's own MAC address, the network selection mode (back to its
// default) and every property the module keeps locked stay out of the load, and the display
// companions are recomputed from their properties. Last IMPORT and ENABLE_WRITE are set: the
// next write empties the module's tables and sends everything as new.
//
// Main thread only; no module communication.
#include <QString>
#include <QStringList>

class TEventModels;
class TdmMain;

enum TLoadCfgFromFileResult : int {
    lrSuccessful = 0,
    lrUnsuccessful = 1,
    lrIncorrectVersion = 2,
    lrUnknownVersion = 3,
    lrDifferentVersion = 4,
};

class TConfigFile
{
public:
    // The extension of files written now, and the older ones still read.
    static constexpr const char *FileExtension = ".cfgor";
    static const QStringList &ReadExtensions();
    // The table entries in the order they are written.
    static const QStringList &TableEntries();
    // The family word of the identification entry's name.
    static constexpr const char *FamilyWord = "Kestrel4";
    // Properties the import never takes from a file.
    static constexpr const char *PropertyExceptions = "DEV:UCFG.MAC,MDM1:CFG.NWS";

    TConfigFile(TdmMain &_Main, TEventModels &_Models);

    // Writes the archive to _FileName (through a temporary file beside it: a failure leaves
    // an existing file untouched). False after an error, which is logged and kept in
    // LastError.
    bool SaveCfgToFile(const QString &_FileName);
    // Fills the models from the archive _FileName.
    TLoadCfgFromFileResult LoadCfgFromFile(const QString &_FileName);
    // Why the last save or load failed (the table, row and field of a refused value), in
    // English for the log and the command line; empty after success.
    QString LastError() const { return m_LastError; }

    // The version an identification entry's name stands for: lrSuccessful for this family and
    // _Major, lrDifferentVersion for another major version (or a name without one),
    // lrIncorrectVersion for another family.
    static TLoadCfgFromFileResult JudgeIdentification(const QString &_EntryName, int _Major);

private:
    struct TStaged;
    bool Stage(const QString &_Entry, const QByteArray &_Data, TStaged &_Staged);
    bool CheckValues(const TStaged &_Staged);
    void Commit(const QList<TStaged> &_Staged);
    QString LockedProperties() const;

    TdmMain &m_Main;
    TEventModels &m_Models;
    QString m_LastError;
};
