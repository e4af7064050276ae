// korvane-vigia-saida: sends a quit signal to the program and times how long its window and its
// shortcut outlive it on the X display, for the quit checks of tests/desktop/teste_desktop.sh.
//     korvane-vigia-saida PID SINAL [LIMITE_MS]
// SINAL is a signal's number. The program's window (WM_CLASS "korvane-desktop", under a window
// manager's frame too) must be viewable when it starts. Prints one line, "janela_ms=A
// atalho_ms=B": A is the time from the signal until the window is no longer viewable, B until
// Ctrl+Alt+R can be grabbed by another client (the grab is let go at once). Both are read about
// every millisecond; -1 when it had not happened after LIMITE_MS (default 5000). Ends with 0
// when it could measure, 2 when it found no window or could not send the signal.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <signal.h>
#include <sys/types.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace {

// A window that is gone counts as not viewable: its errors are ignored. A refused grab is noted.
bool grab_recusado = false;
int ao_erro(Display*, XErrorEvent* erro) {
    if (erro->error_code == BadAccess) grab_recusado = true;
    return 0;
}

// Whether Ctrl+Alt+R is free: another client's grab of it makes this one fail.
bool atalho_livre(Display* tela, KeyCode tecla) {
    const Window raiz = DefaultRootWindow(tela);
    grab_recusado = false;
    XGrabKey(tela, tecla, ControlMask | Mod1Mask, raiz, True, GrabModeAsync, GrabModeAsync);
    XSync(tela, False);
    if (grab_recusado) return false;
    XUngrabKey(tela, tecla, ControlMask | Mod1Mask, raiz);
    XSync(tela, False);
    return true;
}

bool eh_do_programa(Display* tela, Window w) {
    XClassHint classe{};
    if (!XGetClassHint(tela, w, &classe)) return false;
    const bool sim = (classe.res_class && std::strcmp(classe.res_class, "korvane-desktop") == 0) ||
                     (classe.res_name && std::strcmp(classe.res_name, "korvane-desktop") == 0);
    if (classe.res_class) XFree(classe.res_class);
    if (classe.res_name) XFree(classe.res_name);
    return sim;
}

bool visivel(Display* tela, Window w) {
    XWindowAttributes atributos{};
    return XGetWindowAttributes(tela, w, &atributos) && atributos.map_state == IsViewable;
}

// The program's first viewable window under `w`, depth first; 0 when none.
Window achar(Display* tela, Window w) {
    Window raiz = 0, pai = 0, *filhas = nullptr;
    unsigned int n = 0;
    if (!XQueryTree(tela, w, &raiz, &pai, &filhas, &n)) return 0;
    Window achada = 0;
    for (unsigned int i = 0; i < n && !achada; ++i) {
        if (eh_do_programa(tela, filhas[i]) && visivel(tela, filhas[i])) achada = filhas[i];
        else achada = achar(tela, filhas[i]);
    }
    if (filhas) XFree(filhas);
    return achada;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "uso: korvane-vigia-saida PID SINAL [LIMITE_MS]\n");
        return 2;
    }
    const pid_t pid = static_cast<pid_t>(std::atol(argv[1]));
    const int sinal = std::atoi(argv[2]);
    const long limite = argc > 3 ? std::atol(argv[3]) : 5000;
    Display* tela = XOpenDisplay(nullptr);
    if (!tela) {
        std::fprintf(stderr, "korvane-vigia-saida: sem tela\n");
        return 2;
    }
    XSetErrorHandler(ao_erro);
    const KeyCode tecla = XKeysymToKeycode(tela, XK_r);
    const Window janela = achar(tela, DefaultRootWindow(tela));
    if (!janela) {
        std::fprintf(stderr, "korvane-vigia-saida: a janela do programa não está na tela\n");
        return 2;
    }
    const auto inicio = std::chrono::steady_clock::now();
    if (kill(pid, sinal) != 0) {
        std::fprintf(stderr, "korvane-vigia-saida: o sinal não foi enviado\n");
        return 2;
    }
    long janela_ms = -1, atalho_ms = -1;
    for (;;) {
        const long decorrido = static_cast<long>(
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - inicio).count());
        if (janela_ms < 0 && !visivel(tela, janela)) janela_ms = decorrido;
        if (atalho_ms < 0 && atalho_livre(tela, tecla)) atalho_ms = decorrido;
        if ((janela_ms >= 0 && atalho_ms >= 0) || decorrido > limite) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    std::printf("janela_ms=%ld atalho_ms=%ld\n", janela_ms, atalho_ms);
    XCloseDisplay(tela);
    return 0;
}
