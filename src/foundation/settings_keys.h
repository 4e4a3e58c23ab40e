#pragma once
// The key groups of CKRSettings, read and written in file order (internal to
// the settings store).

class CKRSettings;

namespace mv {
class IniFile;
}

namespace settings_keys {

// Every key the store holds itself to its built-in default.
void ApplyKeyDefaults(CKRSettings& s);

// DATA (with the child table) and DATABASE.
void ReadKeysBeforePos(CKRSettings& s, const mv::IniFile& ini);
// POS, LOG, MASTER, DISP, CONTROL, RECOGNITION.
void ReadKeysFromPos(CKRSettings& s, const mv::IniFile& ini);
void ReadDeleteLearning(CKRSettings& s, const mv::IniFile& ini);
void ReadImageKeys(CKRSettings& s, const mv::IniFile& ini);
void ReadProvideServiceKeys(CKRSettings& s, const mv::IniFile& ini);

void WriteTerminal(const CKRSettings& s, mv::IniFile& ini);
// Writes number (or the number the file holds for today, when larger) and
// today's date; returns the number written.
int WriteLastRecogNumber(int number, mv::IniFile& ini);
void WriteLastRecog(const CKRSettings& s, mv::IniFile& ini);
void WriteSync(const CKRSettings& s, mv::IniFile& ini);
// DATA from IS_BACKUP on, then DATABASE.
void WriteBackupAndDatabase(const CKRSettings& s, mv::IniFile& ini);
void WritePos(const CKRSettings& s, mv::IniFile& ini);
// LOG, MASTER, DISP, CONTROL, RECOGNITION.
void WriteLogToRecognition(const CKRSettings& s, mv::IniFile& ini);
void WriteDeleteLearning(const CKRSettings& s, mv::IniFile& ini);
void WriteImageKeys(const CKRSettings& s, mv::IniFile& ini);
// PROVIDE_SERVICE_TYPE, CORP_CODE, PASSWORD, URL.
void WriteProvideServiceKeys(const CKRSettings& s, mv::IniFile& ini);
void WriteProvideServiceLastDateTime(const CKRSettings& s, mv::IniFile& ini);

}  // namespace settings_keys
