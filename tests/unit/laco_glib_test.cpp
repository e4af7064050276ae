// The main-thread port on a real GLib main context (GLib's default one, as the program uses; no
// display needed): work from a worker runs on the loop's thread, never on the worker, and once
// the loop has ended it is dropped and whoever waits for it goes on.
#include <gtest/gtest.h>

#include <glib.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <stop_token>
#include <thread>
#include <utility>
#include <vector>

#include "korvane/app/camada/contexto.hpp"
#include "korvane/app/plataforma/laco_glib.hpp"
#include "portas_memoria.hpp"

namespace {

using namespace std::chrono_literals;
using korvane::app::esperar_no_thread_principal;
using korvane::app::plataforma::LacoGlib;

TEST(LacoGlib, TrabalhoDeOutraThreadRodaNoLacoEmOrdem) {
    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    LacoGlib laco;
    const auto principal = std::this_thread::get_id();
    std::vector<std::pair<int, std::thread::id>> rodou;  // touched on the loop's thread only
    bool aninhado_na_hora = false;
    std::atomic<bool> esperou{false};
    std::jthread trabalhador([&] {
        for (int i = 0; i < 3; ++i)
            laco.no_thread_principal([&rodou, i] { rodou.emplace_back(i, std::this_thread::get_id()); });
        esperou = esperar_no_thread_principal(laco, [&] { rodou.emplace_back(3, std::this_thread::get_id()); }, {}, 10s);
        laco.no_thread_principal([&] {
            // Posted on the loop's own thread: runs before the call returns.
            laco.no_thread_principal([&] { aninhado_na_hora = true; });
            EXPECT_TRUE(aninhado_na_hora);
            g_main_loop_quit(loop);
        });
    });
    g_main_loop_run(loop);
    trabalhador.join();
    EXPECT_TRUE(esperou);
    const std::vector<std::pair<int, std::thread::id>> esperado = {
        {0, principal}, {1, principal}, {2, principal}, {3, principal}};
    EXPECT_EQ(rodou, esperado);
    g_main_loop_unref(loop);
}

// After the loop has ended nobody owns the context; GLib's own invoke would then run the work on
// the worker that posts it, in the middle of the program's teardown.
TEST(LacoGlib, DepoisDoLacoNadaRodaNoTrabalhadorEQuemEsperaSegue) {
    LacoGlib laco;
    std::atomic<bool> rodou{false};
    auto resultado = std::async(std::launch::async, [&] {
        return esperar_no_thread_principal(laco, [&] { rodou = true; }, {});
    });
    EXPECT_EQ(resultado.wait_for(200ms), std::future_status::timeout);
    EXPECT_FALSE(rodou);

    laco.encerrar();
    ASSERT_EQ(resultado.wait_for(2s), std::future_status::ready);
    EXPECT_FALSE(resultado.get());

    // Posted after the end: dropped there and then, unrun.
    auto sentinela = std::make_shared<int>(0);
    std::thread([&] { laco.no_thread_principal([&rodou, s = sentinela] { rodou = true; }); }).join();
    EXPECT_EQ(sentinela.use_count(), 1);
    // Nor does a loop that runs again later find anything of it.
    for (int i = 0; i < 100 && g_main_context_iteration(nullptr, FALSE); ++i) {
    }
    EXPECT_FALSE(rodou);
}

// A stop already requested: nothing is posted, so nothing can run after the caller has gone.
TEST(AppEsperaNoLaco, ParadaJaPedidaNaoPostaNada) {
    korvane::teste::LacoTeste laco;
    laco.adiar = true;
    std::stop_source parada;
    parada.request_stop();
    EXPECT_FALSE(esperar_no_thread_principal(laco, [] {}, parada.get_token()));
    EXPECT_FALSE(laco.esperar_pendente(0ms));
}

}  // namespace
