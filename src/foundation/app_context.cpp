/*
 * Hands one settings pointer between threads through an atomic.
 */
#include "foundation/app_context.h"

#include <atomic>

namespace {
std::atomic<CKRSettings*> g_settings{nullptr};
}  // namespace

CKRSettings* KRSettings() { return g_settings.load(std::memory_order_acquire); }

// Readers that load this pointer also see writes made before it.
void SetKRSettings(CKRSettings* settings) { g_settings.store(settings, std::memory_order_release); }
