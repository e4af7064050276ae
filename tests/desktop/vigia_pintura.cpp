// korvane-vigia-pintura: presses Ctrl+Alt+R on the X display (XTest) and watches a rectangle of
// the screen until a page is painted there, for the first-show measurement of
// tests/desktop/medir_exibicao.sh.
//     korvane-vigia-pintura X Y LARGURA ALTURA [LIMITE_MS]
// Prints one line: "janela_ms=A pagina_ms=B clarao=C", where A is the time from the key press
// until the rectangle first changes (the window shows), B until it shows more than 20 colours
// (the page is painted) and C the number of frames in between whose mean brightness was above
// 0.35 (a light flash). A time that never came is -1. The rectangle is read about every 2 ms.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <unordered_set>
#include <vector>

namespace {

struct Quadro {
    std::vector<unsigned long> pixels;
    std::size_t cores = 0;
    double brilho = 0;
};

// Every second pixel in each direction is enough to tell a flat colour from a page.
Quadro ler(Display* tela, Window raiz, int x, int y, int l, int a) {
    Quadro q;
    XImage* img = XGetImage(tela, raiz, x, y, unsigned(l), unsigned(a), AllPlanes, ZPixmap);
    if (!img) return q;
    std::unordered_set<unsigned long> cores;
    double soma = 0;
    for (int j = 0; j < a; j += 2) {
        for (int i = 0; i < l; i += 2) {
            const unsigned long p = XGetPixel(img, i, j);
            q.pixels.push_back(p);
            cores.insert(p);
            soma += (((p >> 16) & 0xff) + ((p >> 8) & 0xff) + (p & 0xff)) / (3.0 * 255.0);
        }
    }
    q.cores = cores.size();
    q.brilho = q.pixels.empty() ? 0 : soma / double(q.pixels.size());
    XDestroyImage(img);
    return q;
}

void tecla(Display* tela, KeySym simbolo, bool baixo) {
    XTestFakeKeyEvent(tela, XKeysymToKeycode(tela, simbolo), baixo ? True : False, CurrentTime);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 5) {
        std::fprintf(stderr, "uso: korvane-vigia-pintura X Y LARGURA ALTURA [LIMITE_MS]\n");
        return 2;
    }
    const int x = std::atoi(argv[1]), y = std::atoi(argv[2]), l = std::atoi(argv[3]), a = std::atoi(argv[4]);
    const int limite = argc > 5 ? std::atoi(argv[5]) : 5000;
    Display* tela = XOpenDisplay(nullptr);
    if (!tela) {
        std::fprintf(stderr, "korvane-vigia-pintura: sem tela\n");
        return 1;
    }
    const Window raiz = DefaultRootWindow(tela);
    const Quadro antes = ler(tela, raiz, x, y, l, a);

    using relogio = std::chrono::steady_clock;
    const auto inicio = relogio::now();
    tecla(tela, XK_Control_L, true);
    tecla(tela, XK_Alt_L, true);
    tecla(tela, XK_r, true);
    tecla(tela, XK_r, false);
    tecla(tela, XK_Alt_L, false);
    tecla(tela, XK_Control_L, false);
    XFlush(tela);

    double janela = -1, pagina = -1;
    int clarao = 0;
    for (;;) {
        const double ms = std::chrono::duration<double, std::milli>(relogio::now() - inicio).count();
        if (ms > limite) break;
        const Quadro q = ler(tela, raiz, x, y, l, a);
        if (janela < 0 && q.pixels != antes.pixels) janela = ms;
        if (janela >= 0) {
            if (q.cores > 20) {
                pagina = ms;
                break;
            }
            if (q.brilho > 0.35) ++clarao;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    std::printf("janela_ms=%.0f pagina_ms=%.0f clarao=%d\n", janela, pagina, clarao);
    XCloseDisplay(tela);
    return 0;
}
