// The main-thread port on a GLib main context: a queue of work, emptied on the loop's thread by
// one idle source at a time, and closed for good when the loop has ended.
#include "korvane/app/plataforma/laco_glib.hpp"

#include <deque>
#include <mutex>
#include <utility>

namespace korvane::app::plataforma {

struct LacoGlib::Fila {
    explicit Fila(GMainContext* c) : contexto(c ? g_main_context_ref(c) : g_main_context_ref(g_main_context_default())) {}
    ~Fila() { g_main_context_unref(contexto); }
    Fila(const Fila&) = delete;
    Fila& operator=(const Fila&) = delete;

    GMainContext* const contexto;
    std::mutex mutex;
    std::deque<std::function<void()>> trabalhos;
    // The idle source that will run what waits, while one is attached; this holds a reference.
    GSource* fonte = nullptr;
    bool encerrada = false;

    // On the loop's thread: runs what waited when the source fired, in order. Work posted
    // meanwhile from another thread gets a source of its own.
    static gboolean rodar(gpointer dados) {
        Fila& fila = **static_cast<std::shared_ptr<Fila>*>(dados);
        std::deque<std::function<void()>> vez;
        GSource* esta;
        {
            std::lock_guard trava(fila.mutex);
            vez.swap(fila.trabalhos);
            esta = std::exchange(fila.fonte, nullptr);
        }
        for (auto& trabalho : vez) {
            try {
                trabalho();
            } catch (...) {
                // A failure of the work is its own; the rest still runs.
            }
        }
        if (esta) g_source_unref(esta);  // the loop holds its own reference while it dispatches
        return G_SOURCE_REMOVE;
    }
    static void soltar(gpointer dados) { delete static_cast<std::shared_ptr<Fila>*>(dados); }
};

LacoGlib::LacoGlib(GMainContext* contexto) : fila_(std::make_shared<Fila>(contexto)) {}

LacoGlib::~LacoGlib() { encerrar(); }

void LacoGlib::no_thread_principal(std::function<void()> trabalho) {
    if (!trabalho) return;
    Fila& fila = *fila_;
    bool na_hora = false;
    {
        std::lock_guard trava(fila.mutex);
        if (!fila.encerrada) na_hora = g_main_context_is_owner(fila.contexto);
        if (!fila.encerrada && !na_hora) {
            fila.trabalhos.push_back(std::move(trabalho));
            if (!fila.fonte) {
                fila.fonte = g_idle_source_new();
                g_source_set_priority(fila.fonte, G_PRIORITY_DEFAULT);
                g_source_set_callback(fila.fonte, Fila::rodar, new std::shared_ptr<Fila>(fila_), Fila::soltar);
                g_source_attach(fila.fonte, fila.contexto);  // wakes the loop up
            }
        }
    }
    // The loop's own thread, with the loop running: at once. Once the loop has ended, the work is
    // dropped: destroyed when this returns, after the lock was let go.
    if (na_hora) trabalho();
}

void LacoGlib::encerrar() {
    std::deque<std::function<void()>> largados;  // destroyed last, after the lock is let go
    GSource* fonte;
    {
        std::lock_guard trava(fila_->mutex);
        fila_->encerrada = true;
        largados.swap(fila_->trabalhos);
        fonte = std::exchange(fila_->fonte, nullptr);
    }
    if (fonte) {
        g_source_destroy(fonte);
        g_source_unref(fonte);
    }
}

}  // namespace korvane::app::plataforma
