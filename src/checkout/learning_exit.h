#pragma once
// Leaving a learning capture (the exit-learning button of the main and the
// recognition screen): the question whether the new samples are applied at
// once, and the learning result screen told to apply them.

#include <QString>

// "学習結果をすぐに反映しますか？" with Yes, "あとで反映する" (No) and Cancel;
// the answer (IDYES, IDNO or IDCANCEL).
int KRAskApplyLearningNow();

// The screen the learning result screen returns to after applying: the item
// list (6) or the maintenance menu (4) when the capture was opened from
// there, else the link-wait screen (18).
int KRLearningResultReturnView(int opener);

// Tells the learning result screen to apply the learning data as soon as it
// is shown and to return to KRLearningResultReturnView(opener) afterwards;
// the caller switches to it. Logged under context when the screen is
// missing.
void KROpenLearningResultToApply(int opener, const QString& context);
