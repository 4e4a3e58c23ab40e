#pragma once
// What a tray sells, and for how much: one rule for everything that shows or
// charges a tray (the screens' labels, count and totals, the customer
// window, and the sale's records and statistics). A region is sold when it
// is not excluded and its chosen item is among the prices (exact code); it
// sells at that item's unit price. Which prices a tray is sold at is the
// document's to say (CKRClientData::PricesOf).

#include "model/item.h"
#include "model/result_list.h"

#include <cstddef>

struct KRTrayPrice {
  int count = 0;        // sold regions
  double amount = 0.0;  // the sum of their unit prices
  double tax = 0.0;     // on amount, by the tax type (KRTaxOf)
  int unsold = 0;       // regions shown that sell nothing (ForEachUnsoldRegion)
  KRTrayPrice& operator+=(const KRTrayPrice& other) {
    count += other.count;
    amount += other.amount;
    tax += other.tax;
    unsold += other.unsold;
    return *this;
  }
  bool operator==(const KRTrayPrice& other) const = default;
};

// Calls fn(index, region, item) for every sold region of the tray, in order;
// the item is the prices' entry.
template <class Fn>
void ForEachSoldRegion(const CKRResultList& tray, const CKRItemList& prices, Fn&& fn) {
  for (size_t i = 0; i < tray.size(); ++i) {
    const CKRResult& region = tray[i];
    if (region.IsExcluded()) continue;
    if (const CKRItem* item = prices.FindItem(region.GetItemCode())) fn(i, region, *item);
  }
}

// Calls fn(index, region) for every region of the tray that is not
// excluded but sells nothing: its chosen item is not among the prices (an
// item deleted from the master while the tray was on the screen). The
// screens tell the clerk of them; the sale leaves them out.
template <class Fn>
void ForEachUnsoldRegion(const CKRResultList& tray, const CKRItemList& prices, Fn&& fn) {
  for (size_t i = 0; i < tray.size(); ++i) {
    const CKRResult& region = tray[i];
    if (!region.IsExcluded() && prices.FindItem(region.GetItemCode()) == nullptr) fn(i, region);
  }
}

// The tax of amount with taxRate percent: taxType 0 and 1 the part of amount
// that is tax (tax included), 2 and 3 the tax added to it; none for other
// types or a rate not above 0.
double KRTaxOf(double amount, int taxType, double taxRate);

// The tray's sold regions at the prices: their count, the sum of their unit
// prices and its tax; and the count of its regions that sell nothing.
KRTrayPrice PriceTray(const CKRResultList& tray, const CKRItemList& prices, int taxType, double taxRate);
