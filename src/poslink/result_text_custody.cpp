#include "poslink/result_text_custody.h"

#include "poslink/owed_sale_store.h"
#include "poslink/sale_records.h"

#include "foundation/kr_utility.h"
#include "foundation/log_manager.h"
#include "platform/durable_file.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString kContext = QStringLiteral("ResultTextCustody");

// One lock for every result of the program: the take-backs come from the UI
// thread (the watch start) and from a sale worker (the next result), the
// questions from the sale workers.
std::mutex& CustodyMutex() {
  static std::mutex mutex;
  return mutex;
}

QString SystemError() { return QString::fromLocal8Bit(std::strerror(errno)); }

QString Numbers(const OwedSaleStore& store, const OwedSaleId& id) {
  const int first = id.firstNumber;
  OwedSale sale;
  if (!store.Read(id, sale)) return QString::number(first);
  const int count = std::max<int>(static_cast<int>(sale.trays.size()), 1);
  return QStringLiteral("%1-%2").arg(first).arg(first + count - 1);
}

// Whether the record id is of the sale whose result the file at path is:
// by the mark it kept, or, for a record of an earlier version of the
// program that kept none, by the bytes.
bool IsResultOf(const OwedSaleStore& store, const OwedSaleId& id, const ResultTextMark& mark, const QString& path) {
  // The POS handled it: only the file it left is taken back.
  if (store.IsResultHandled(id)) return false;
  OwedSaleInfo info;
  if (!store.ReadInfo(id, info) || SaleFamilyOf(info.linkType) != SaleFamily::OwnLink) return false;
  if (info.resultMark) return *info.resultMark == mark;
  OwedSale sale;
  QFile file(path);
  return store.Read(id, sale) && file.open(QIODevice::ReadOnly) &&
         file.readAll() == FormatResultText(sale.trays, sale.prices);
}

ResultTextMark MarkOf(const struct stat& st, const std::optional<mv::FolderIdentity>& folder) {
  ResultTextMark mark{static_cast<unsigned long long>(st.st_dev), static_cast<unsigned long long>(st.st_ino),
                      static_cast<long long>(st.st_size), static_cast<long long>(st.st_mtim.tv_sec),
                      static_cast<long long>(st.st_mtim.tv_nsec), folder};
  return mark;
}

// Whether the folder open as fd is the one the mark's file was put into.
bool IsMarksFolder(int fd, const ResultTextMark& mark) {
  const std::optional<mv::FolderIdentity> folder = mv::ReadFolderIdentity(fd);
  if (!folder) return false;
  // A mark of an earlier version knows the device only.
  return mark.folder ? folder->SameFolder(*mark.folder) : folder->device == mark.device;
}

int OpenFolderOf(const QString& path) {
  const qsizetype slash = path.lastIndexOf(u'/');
  if (slash < 0) return -1;
  const QByteArray folderPath = QFile::encodeName(slash == 0 ? QStringLiteral("/") : path.left(slash));
  return ::open(folderPath.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

// What the link folder shows under a result's name.
enum class Sight {
  Holds,    // the very file the sale put in place
  Gone,     // the folder is there, the one it was put into, without it
  Unknown,  // the folder cannot be looked into, or is another one
};

// Looks through the folder itself: a folder mounted or unmounted between
// two looks cannot make a name missing from one folder read as gone from
// the other.
Sight LookFor(const QString& path, const ResultTextMark& mark) {
  const int folder = OpenFolderOf(path);
  if (folder < 0) return Sight::Unknown;
  const QByteArray name = QFile::encodeName(path.mid(path.lastIndexOf(u'/') + 1));
  Sight sight = Sight::Unknown;
  struct stat st {};
  if (IsMarksFolder(folder, mark)) {
    if (::fstatat(folder, name.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
      // Another file under the name (the next sale's result, say) means
      // this one is gone from there.
      sight = S_ISREG(st.st_mode) && MarkOf(st, mark.folder) == mark ? Sight::Holds : Sight::Gone;
    } else if (errno == ENOENT) {
      // Only a name the folder says is not there is gone: a folder that
      // cannot be searched (EACCES), or an error, says nothing.
      sight = Sight::Gone;
    }
  }
  ::close(folder);
  return sight;
}

}  // namespace

bool ResultTextMark::operator==(const ResultTextMark& other) const {
  const bool sameFolder = folder && other.folder ? folder->SameFolder(*other.folder) : device == other.device;
  return sameFolder && inode == other.inode && size == other.size && modifiedSec == other.modifiedSec &&
         modifiedNsec == other.modifiedNsec;
}

std::optional<ResultTextMark> ResultTextMark::Of(const QString& path) {
  const int folder = OpenFolderOf(path);
  if (folder < 0) return std::nullopt;
  const QByteArray name = QFile::encodeName(path.mid(path.lastIndexOf(u'/') + 1));
  struct stat st {};
  std::optional<ResultTextMark> mark;
  if (::fstatat(folder, name.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode)) {
    mark = MarkOf(st, mv::ReadFolderIdentity(folder));
  }
  ::close(folder);
  return mark;
}

ResultTextCustody::ResultTextCustody(const QString& linkFolder, OwedSaleStore& store,
                                     const std::optional<mv::FolderIdentity>& target)
    : store_(store), target_(target) {
  result_ = CKRUtility::MapSharePath(MakeResultTextFilePath(linkFolder));
  if (!result_.isEmpty()) {
    takenBack_ = result_.chopped(4) + QStringLiteral(".takenback");
    // As the record writer names it: "<base name>.tmp" beside the file.
    prepared_ = result_.chopped(4) + QStringLiteral(".tmp");
  }
}

std::vector<OwedSaleId> ResultTextCustody::TakeBack(const QString& why) {
  std::lock_guard<std::mutex> lock(CustodyMutex());
  return TakeBackLocked(why);
}

std::vector<OwedSaleId> ResultTextCustody::TakeBackLocked(const QString& why) {
  if (result_.isEmpty()) return {};
  // One taken back before a kill is finished with first: the name holds one.
  std::vector<OwedSaleId> voided = VoidTakenBack(QStringLiteral("taken back before the program ended"));
  // Only a file can be a result: anything else under the name is in the
  // way of the next one, whose hand-over then fails and says so.
  const std::optional<ResultTextMark> mark = ResultTextMark::Of(result_);
  if (!mark) return voided;
  if (!AnySaleOwes(*mark)) {
    // The POS handled it and left it (or its sale is settled): nothing
    // becomes void, so it goes without the durable take-back, and the
    // next customer's result is not held up by it. Should it come back
    // after a power cut, the start removes it again.
    if (QFile::remove(result_)) {
      CKRLogManager::Write(KR_LOG_INFO, kContext,
                           QStringLiteral("a result.txt no sale owes anything for is removed (%1)").arg(why));
    }
    return voided;
  }
  if (std::rename(QFile::encodeName(result_).constData(), QFile::encodeName(takenBack_).constData()) != 0) {
    if (errno != ENOENT) {
      CKRLogManager::Write(KR_LOG_ERROR, kContext,
                           QStringLiteral("result.txt cannot be taken back (%1): %2. Path : %3").arg(why, SystemError(), result_));
    }
    return voided;
  }
  // The POS can no longer take it; that is made durable before the sale goes.
  mv::syncParentFolder(result_);
  const std::vector<OwedSaleId> now = VoidTakenBack(why);
  voided.insert(voided.end(), now.begin(), now.end());
  return voided;
}

bool ResultTextCustody::AnySaleOwes(const ResultTextMark& mark) const {
  const std::vector<OwedSaleId> ids = store_.List();
  return std::any_of(ids.begin(), ids.end(),
                     [&](const OwedSaleId& id) { return IsResultOf(store_, id, mark, result_); });
}

std::vector<OwedSaleId> ResultTextCustody::VoidTakenBack(const QString& why) {
  const std::optional<ResultTextMark> mark = ResultTextMark::Of(takenBack_);
  if (!mark) return {};
  std::vector<OwedSaleId> voided;
  for (const OwedSaleId& id : store_.List()) {
    if (!IsResultOf(store_, id, *mark, takenBack_)) continue;
    CKRLogManager::Write(KR_LOG_WARNING, kContext,
                         QStringLiteral("the POS did not take the result of the sale with recognition numbers %1; it "
                                        "is taken back (%2): nothing of the sale is recorded")
                             .arg(Numbers(store_, id), why));
    store_.Remove(id, true);
    voided.push_back(id);
  }
  if (voided.empty()) {
    CKRLogManager::Write(KR_LOG_INFO, kContext, QStringLiteral("a result.txt no sale owes anything for is removed (%1)").arg(why));
  }
  if (!QFile::remove(takenBack_)) {
    CKRLogManager::Write(KR_LOG_ERROR, kContext,
                         QStringLiteral("the taken-back result cannot be removed. Path : %1").arg(takenBack_));
  }
  return voided;
}

std::vector<OwedSaleId> ResultTextCustody::FinishAtStart() {
  std::lock_guard<std::mutex> lock(CustodyMutex());
  if (result_.isEmpty()) return {};
  std::vector<OwedSaleId> voided = VoidTakenBack(QStringLiteral("taken back before the program ended"));
  const std::optional<ResultTextMark> mark = ResultTextMark::Of(result_);
  if (mark && !AnySaleOwes(*mark) && QFile::remove(result_)) {
    CKRLogManager::Write(KR_LOG_INFO, kContext,
                         QStringLiteral("a result.txt no sale owes anything for is removed (the program starts)"));
  }
  return voided;
}

bool ResultTextCustody::FolderIsThere() const {
  if (result_.isEmpty()) return false;
  const std::optional<mv::FolderIdentity> now = mv::ReadFolderIdentity(QFileInfo(result_).path());
  return now && (!target_ || now->SameFolder(*target_));
}

bool ResultTextCustody::PutInPlace(const QString& preparedPath, const ResultTextMark& prepared,
                                   const std::function<bool()>& commit, std::vector<OwedSaleId>* voided, bool* away) {
  std::lock_guard<std::mutex> lock(CustodyMutex());
  if (away != nullptr) *away = false;
  if (!IsReadyFor(preparedPath, prepared)) {
    if (away != nullptr) *away = true;
    return false;
  }
  if (!result_.isEmpty() && QFile::exists(result_)) {
    const std::vector<OwedSaleId> taken = TakeBackLocked(QStringLiteral("the next sale's result replaces it"));
    if (voided != nullptr) voided->insert(voided->end(), taken.begin(), taken.end());
  }
  return commit();
}

bool ResultTextCustody::IsReadyFor(const QString& preparedPath, const ResultTextMark& prepared) const {
  // The prepared file must lie in the folder the result is for, and that
  // folder must be at the path: the rename by path then lands there and
  // nowhere else (should the folder change after this look, the rename
  // finds no prepared file there and fails).
  if (QFileInfo(preparedPath).path() != QFileInfo(result_).path()) return false;
  const int folder = OpenFolderOf(result_);
  if (folder < 0) return false;
  const std::optional<mv::FolderIdentity> there = mv::ReadFolderIdentity(folder);
  bool ready = there && (!target_ || there->SameFolder(*target_));
  if (ready) {
    struct stat st {};
    const QByteArray name = QFile::encodeName(QFileInfo(preparedPath).fileName());
    ready = ::fstatat(folder, name.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode) &&
            MarkOf(st, there) == prepared;
  }
  ::close(folder);
  return ready;
}

bool ResultTextCustody::KeepHandled(const OwedSaleId& sale) {
  std::lock_guard<std::mutex> lock(CustodyMutex());
  if (!store_.Exists(sale)) return false;
  // Found by the sale worker's wait and by a command's handler alike: kept
  // and said once.
  if (store_.IsResultHandled(sale)) return true;
  CKRLogManager::Write(KR_LOG_INFO, kContext,
                       QStringLiteral("the POS wrote its next command after the result of the sale with recognition "
                                      "numbers %1 was put in place: it has handled the result, and the sale is final")
                           .arg(Numbers(store_, sale)));
  QString error;
  if (!store_.MarkResultHandled(sale, &error)) {
    // Final all the same; should the program end before the sale is
    // finished, the next start decides it again by the POS's commands.
    CKRLogManager::Write(KR_LOG_ERROR, kContext,
                         QStringLiteral("that the POS handled the result of the sale with recognition numbers %1 "
                                        "could not be kept: %2")
                             .arg(Numbers(store_, sale), error));
  }
  return true;
}

ResultTextCustody::Fate ResultTextCustody::FateOf(const OwedSaleId& sale, const ResultTextMark& mark) {
  std::lock_guard<std::mutex> lock(CustodyMutex());
  if (store_.IsResultHandled(sale)) return Fate::Taken;
  const Sight sight = LookFor(result_, mark);
  if (sight == Sight::Holds) return Fate::Waiting;
  // Only a take-back drops the record of a sale whose result is out: the
  // record still there means the POS took it, once the folder shows it gone.
  if (!store_.Exists(sale)) return Fate::TakenBack;
  if (sight != Sight::Gone) return Fate::Unknown;
  // Gone from its name, or never there: a kill before its commit leaves it
  // under the name it was prepared under.
  return LookFor(prepared_, mark) == Sight::Holds ? Fate::NeverPlaced : Fate::Taken;
}
