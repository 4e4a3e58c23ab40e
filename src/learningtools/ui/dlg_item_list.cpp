/*
 * Shows a sorted list of items and hands back the one picked. The list box is given the address of
 * m_itemList, and rows are added in the same order, so a row number is also an index into the
 * sorted items.
 */
#include "learningtools/ui/dlg_item_list.h"

#include "learningtools/learning_result_ops.h"
#include "learningtools/ui/lt_ui_support.h"
#include "shell/ui/kr_list_box.h"

#include <QGridLayout>
#include <QPushButton>

CDlgItemList::CDlgItemList(QWidget* parent) : QDialog(parent) {
  setWindowTitle(QStringLiteral("商品一覧"));
  setObjectName(QStringLiteral("328"));
  auto* grid = new QGridLayout(this);
  m_pList = KRNamed(new CItemListBox(this), 1020);
  m_pList->SetDlgCtrlID(1020);
  m_pList->SetItemHeight(100);
  auto* ok = KRNamed(new QPushButton(QStringLiteral("OK"), this), 1);
  auto* cancel = KRNamed(new QPushButton(QStringLiteral("キャンセル"), this), 2);
  ok->setDefault(true);
  grid->addWidget(m_pList, 0, 0, 3, 1);
  grid->addWidget(ok, 0, 1);
  grid->addWidget(cancel, 1, 1);
  grid->setRowStretch(2, 1);
  grid->setColumnStretch(0, 1);
  connect(ok, &QPushButton::clicked, this, [this] { OnOK(); });
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

// Members are destroyed before the base class deletes child widgets, so the list box must drop its
// pointer to m_itemList first.
CDlgItemList::~CDlgItemList() { m_pList->SetItemList(nullptr); }

void CDlgItemList::OnInitDialog() {
  // Sorting precedes filling so that row i matches m_itemList[i], which OnOK relies on.
  KRSortItemsByReading(m_itemList);
  m_pList->SetItemList(&m_itemList);
  m_pList->clear();
  for (const CKRItem& item : m_itemList) {
    QString name = item.m_strItemName;
    // A name such as "A&B" is added as "A&&B"; the item itself keeps the single character.
    name.replace(u'&', QStringLiteral("&&"));
    m_pList->addItem(QStringLiteral("%1 %2").arg(item.m_strItemCode, name));
  }
}

void CDlgItemList::OnOK() {
  m_nIndex = m_pList->currentRow();
  if (m_nIndex < 0 || m_nIndex >= static_cast<int>(m_itemList.size())) {
    // Resets the index so a refused OK leaves no stale pick.
    m_nIndex = -1;
    KRBox(QStringLiteral("商品を選択してください。"), MB_ICONINFORMATION);
    return;
  }
  m_item.Copy(m_itemList[m_nIndex], true);
  QDialog::done(QDialog::Accepted);
}

void CDlgItemList::OnCommand(int id, int code) {
  if (id == 1020 && code == LBN_DBLCLK) OnOK();
}
