// The main-thread port on a GLib main context: the one way work reaches the thread that runs the
// context's loop (GTK's main thread, for the default context), from the command layer's
// workers, the events to the page and the bridge's answers alike.
//
// Posted on the thread that runs the loop, the work runs at once, before no_thread_principal
// returns. Posted from any other thread it is always queued, and runs on the loop's thread in
// the order it came; never on the thread that posted it, even when no loop runs then (GLib's own
// g_main_context_invoke would run it there). Once encerrar() has been called (the loop has
// ended), whatever is queued and whatever is posted later is dropped unrun: it is destroyed on
// the thread that drops it, so a worker waiting for it (esperar_no_thread_principal) is let go
// at once. Thread-safe.
#pragma once

#include <glib.h>

#include <functional>
#include <memory>

#include "korvane/app/portas.hpp"

namespace korvane::app::plataforma {

class LacoGlib final : public LacoPrincipal {
public:
    // `contexto`: the context whose loop runs the work; null is GLib's default one.
    explicit LacoGlib(GMainContext* contexto = nullptr);
    // Drops what is still queued (encerrar).
    ~LacoGlib() override;
    LacoGlib(const LacoGlib&) = delete;
    LacoGlib& operator=(const LacoGlib&) = delete;

    void no_thread_principal(std::function<void()> trabalho) override;
    // The loop has ended for good: what waits, and everything posted from now on, is dropped.
    void encerrar();

private:
    struct Fila;
    std::shared_ptr<Fila> fila_;
};

}  // namespace korvane::app::plataforma
