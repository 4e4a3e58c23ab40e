#pragma once
// KRHeldTrays: what the screens need to know of the trays whose sale is
// already partly recorded (the POS or the register has it, or the terminal's
// own files hold part of it) while the sale is not finished. The sale
// journal of the POS link answers it; the program wires it into the
// document (CKRClientData::m_pHeldTrays).
//
// Such a tray keeps what its sale still needs when it leaves the screen (its
// pictures), and shows the prices it was recorded with.

#include <QString>

#include <memory>
#include <vector>

class CKRItemList;
class CKRResultList;

class KRHeldTrays {
 public:
  virtual ~KRHeldTrays() = default;
  // The tray belongs to a held sale. The caller holds the tray's image lock.
  virtual bool IsHeld(const CKRResultList& tray) const = 0;
  // The item prices its sale was recorded with; null when it is not held.
  // The caller holds the tray's image lock.
  virtual std::shared_ptr<const CKRItemList> RecordedPrices(const CKRResultList& tray) const = 0;
  // The trays leave the screen without being sold again (back, cancel, the
  // POS's cancel or its next customer). Returns what the clerk must be told
  // of a held sale among them ("" when nothing); the log has it too. The
  // caller holds each tray's image lock.
  virtual QString TraysLeaving(const std::vector<const CKRResultList*>& trays) = 0;
};
