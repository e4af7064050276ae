// Loaded into the program under test with LD_PRELOAD: the GTK, GDK and WebKit calls the program
// makes for posted work (page events and answers, window shows and hides, the clipboard) are
// checked to come from the main thread, the process's first one. A call from any other thread
// writes "fora do thread principal: NAME" to standard error, then goes on as it would. The calls
// are declared here with plain pointers (the same ABI), so the library needs none of GTK's
// headers and stays inert in the session's other programs.
#include <dlfcn.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>

namespace {

void conferir(const char* nome) {
    if (syscall(SYS_gettid) == getpid()) return;
    std::fprintf(stderr, "fora do thread principal: %s\n", nome);
}

template <class F>
F real(const char* nome) {
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, nome));
}

}  // namespace

extern "C" {

void webkit_web_view_evaluate_javascript(void* vista, const char* script, long tamanho, const char* mundo,
                                         const char* origem, void* cancelar, void* pronto, void* dados) {
    conferir(__func__);
    static auto f = real<void (*)(void*, const char*, long, const char*, const char*, void*, void*, void*)>(__func__);
    f(vista, script, tamanho, mundo, origem, cancelar, pronto, dados);
}

void webkit_script_message_reply_return_value(void* resposta, void* valor) {
    conferir(__func__);
    static auto f = real<void (*)(void*, void*)>(__func__);
    f(resposta, valor);
}

void gtk_widget_show(void* widget) {
    conferir(__func__);
    static auto f = real<void (*)(void*)>(__func__);
    f(widget);
}

void gtk_widget_hide(void* widget) {
    conferir(__func__);
    static auto f = real<void (*)(void*)>(__func__);
    f(widget);
}

void gtk_window_present(void* janela) {
    conferir(__func__);
    static auto f = real<void (*)(void*)>(__func__);
    f(janela);
}

void* gtk_clipboard_get(void* selecao) {
    conferir(__func__);
    static auto f = real<void* (*)(void*)>(__func__);
    return f(selecao);
}

void gtk_clipboard_request_text(void* area, void* pronto, void* dados) {
    conferir(__func__);
    static auto f = real<void (*)(void*, void*, void*)>(__func__);
    f(area, pronto, dados);
}

char* gtk_clipboard_wait_for_text(void* area) {
    conferir(__func__);
    static auto f = real<char* (*)(void*)>(__func__);
    return f(area);
}

}  // extern "C"
