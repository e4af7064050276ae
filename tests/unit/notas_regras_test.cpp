// Note-editing rules: ticking a checklist item, replacing a word, the search clean-up and the
// title of a new note.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "korvane/assistente/notas.hpp"

namespace korvane {
namespace {

// Case shape shared by the functions that rewrite a note from an instruction. An esperado of
// nullopt means the function returns no text.
struct CasoTexto {
    const char* nota;
    const char* instrucao;
    std::optional<std::string> esperado;
};

// A box is ticked only with a done word and a name that matches exactly one unticked item. "marca
// leite" is ambiguous next to "leite de coco", while "marca leite de coco" picks that item.
// Accents and case are ignored, but tokens are whole ("pao" matches "Pão" but not "paozinho").
// Indentation, *, + bullets and CRLF are kept, and only the first box on a line changes.
TEST(NotasMarcar, TicaUmItemSoQuandoHaExatamenteUm) {
    const CasoTexto casos[] = {
        {"- [ ] leite\n- [ ] pão", "marca leite como feito", "- [x] leite\n- [ ] pão"},
        {"- [ ] leite\n- [ ] leite de coco", "marca leite", std::nullopt},
        {"- [ ] leite\n- [ ] leite de coco", "marca leite de coco", "- [ ] leite\n- [x] leite de coco"},
        {"- [ ] leite", "desmarca o leite como feito", std::nullopt},
        {"- [ ] leite", "marca como feito", std::nullopt},
        {"- [ ] leite", "marque leite.", std::nullopt},
        {"- [ ] leite", "leite", std::nullopt},  // no done word
        {"  - [ ] leite", "marca leite", "  - [x] leite"},
        {"- [ ]leite", "marca leite", std::nullopt},
        {"- [x] leite", "marca leite", std::nullopt},
        {"* [ ] leite", "marca leite", "* [x] leite"},
        {"+ [ ] Leite Integral", "Comprado: leite integral", std::nullopt},  // "comprado:" keeps its colon
        {"+ [ ] Leite Integral", "leite integral comprado", "+ [x] Leite Integral"},
        {"- [ ] paozinho", "marca pao", std::nullopt},
        {"- [ ] Pão francês", "marca pao", "- [x] Pão francês"},
        {"- [ ] leite\r\n- [ ] pão\r\n", "marca pão feito", "- [ ] leite\r\n- [x] pão\r\n"},
        {"- [ ] a [ ] leite", "marca leite", "- [x] a [ ] leite"},  // only the first box
        {"", "marca leite", std::nullopt},
    };
    for (const auto& caso : casos) {
        SCOPED_TRACE(std::string(caso.nota) + " / " + caso.instrucao);
        EXPECT_EQ(marcar_tarefa(caso.nota, caso.instrucao), caso.esperado);
    }
}

// Tokens are folded to unaccented lower case and split at punctuation, and every token must
// appear. The line must read: optional whitespace, a bullet, exactly one space, then "[ ]".
TEST(NotasMarcar, ItemDeChecklistPorFichasInteiras) {
    EXPECT_TRUE(item_de_checklist("\t- [ ] Café, açúcar", {"cafe", "acucar"}));
    EXPECT_FALSE(item_de_checklist("- [ ] Café, açúcar", {"cafe", "sal"}));
    EXPECT_FALSE(item_de_checklist("-  [ ] cafe", {"cafe"}));
    EXPECT_TRUE(item_de_checklist("- [ ] item 2", {"2"}));
}

TEST(NotasTroca, LeInstrucaoDeTroca) {
    struct Caso {
        const char* instrucao;
        std::optional<Troca> esperado;
    };
    const Caso casos[] = {
        {"troca leite por café", Troca{"leite", "café"}},
        {"  Substitua a palavra \"gato\" pelo \"cão\"!  ", Troca{"gato", "cão"}},
        {"troca “leite” por “café”.", Troca{"leite", "café"}},
        {"replace all with none", Troca{"all", "none"}},
        {"muda todos os «Ana» para «Bia»", Troca{"Ana", "Bia"}},
        {"TROCA X POR Y", Troca{"X", "Y"}},
        {"troca leite por leite", std::nullopt},
        {"troca leite", std::nullopt},
        {"por favor troca leite por café", std::nullopt},
        {"troca leite\npor café", Troca{"leite", "café"}},
        {"troca lei\nte por café", std::nullopt},  // a group cannot span two lines
        {"troca $1 por $2", Troca{"$1", "$2"}},
    };
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.instrucao);
        EXPECT_EQ(ler_troca(caso.instrucao), caso.esperado);
    }
}

// Every whole-word occurrence is replaced regardless of case. An all-upper occurrence gives an
// all-upper word and a capitalised one gives a leading capital; otherwise the word is used as
// written. Dots, brackets and "$1" are literal, and "ver" inside "verde" or "123" inside "1234" is
// left alone. Nothing is returned when nothing matches or the instruction is not a replacement.
TEST(NotasTroca, TrocaEmTodaANotaNaFormaDeCadaOcorrencia) {
    const CasoTexto casos[] = {
        {"Leite, LEITE e leite.", "troca leite por café", "Café, CAFÉ e café."},
        {"leite", "troca Leite por café", "café"},
        {"leite", "troca leite por Café", "Café"},
        {"verde ver prever", "troca ver por olhar", "verde olhar prever"},
        {"10% de desconto, 110%", "troca 10% por 20%", "20% de desconto, 110%"},
        {"leite", "troca leite por $1", "$1"},
        {"a.b axb", "troca a.b por c", "c axb"},  // the full stop is not a wildcard
        {"strasse", "troca strasse por straße", "straße"},
        {"STRASSE", "troca strasse por straße", "STRASSE"},  // ß upper-cases to SS
        {"Ônibus e ÔNIBUS", "troca ônibus por metrô", "Metrô e METRÔ"},
        {"nada aqui", "troca leite por café", std::nullopt},
        {"leite", "marca leite", std::nullopt},
        {"x (y) x", "troca (y) por [z]", "x [z] x"},
        {"123 e 1234", "troca 123 por 9", "9 e 1234"},
    };
    for (const auto& caso : casos) {
        SCOPED_TRACE(std::string(caso.nota) + " / " + caso.instrucao);
        EXPECT_EQ(trocar_palavras(caso.nota, caso.instrucao), caso.esperado);
    }
}

TEST(NotasTroca, InstrucaoLongaNaoTrava) {
    // Lazy groups over a long line without any separator word: the search must end quickly
    // (within its limits) and answer nothing.
    std::string instrucao = "troca ";
    for (int k = 0; k < 20000; ++k) instrucao += "a ";
    const auto inicio = std::chrono::steady_clock::now();
    EXPECT_EQ(ler_troca(instrucao), std::nullopt);
    // Ten seconds is far above a normal run, so only a search that fails to stop within its limits
    // trips this.
    EXPECT_LT(std::chrono::steady_clock::now() - inicio, std::chrono::seconds(10));
}

TEST(NotasTroca, ExpressaoCompartilhadaEntreTarefas) {
    // The replace expression is compiled on first use, possibly by several tasks at once, and
    // then matched from all of them.
    std::vector<std::thread> tarefas;
    // Each task counts successes in its own slot, so no lock is needed. Joining before reading
    // makes the counts visible.
    std::vector<int> certos(8, 0);
    for (int t = 0; t < 8; ++t)
        tarefas.emplace_back([t, &certos] {
            for (int k = 0; k < 50; ++k)
                if (trocar_palavras("Leite e leite", "troca leite por café") == "Café e café") ++certos[t];
        });
    for (auto& tarefa : tarefas) tarefa.join();
    for (const int c : certos) EXPECT_EQ(c, 50);
}

// On invalid UTF-8 the replacement rules return nothing rather than fail. The checklist rule still
// ticks the box and keeps the stray byte. The title turns the bad byte into the UTF-8 replacement
// character.
TEST(NotasTroca, Utf8InvalidoNaoQuebra) {
    EXPECT_EQ(trocar_palavras("leite \xff", "troca leite por café"), std::nullopt);
    EXPECT_EQ(ler_troca("troca \xff\xfe por x"), std::nullopt);
    EXPECT_EQ(marcar_tarefa("- [ ] \xff leite\n", "marca leite"), "- [x] \xff leite\n");
    EXPECT_EQ(derivar_titulo("\xffx"), "\xEF\xBF\xBDx");
}

// Filler words such as minhas, notas, sobre, de, lista, a and nota are dropped regardless of case,
// and extra spaces are collapsed. Kept words keep their case. Nothing is returned when nothing
// changes ("viagem") or nothing is left ("a nota", "").
TEST(NotasBusca, TiraPalavrasVazias) {
    struct Caso {
        const char* busca;
        std::optional<std::string> esperado;
    };
    const Caso casos[] = {
        {"minhas notas sobre viagem", "viagem"},
        {"viagem", std::nullopt},
        {"a nota", std::nullopt},
        {"Notas de Viagem", "Viagem"},
        {"  Lista   DE  Compras ", "Compras"},
        {"", std::nullopt},
    };
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.busca);
        EXPECT_EQ(tirar_palavras_vazias(caso.busca), caso.esperado);
    }
    EXPECT_FALSE(sem_palavras_vazias("Minhas"));
    EXPECT_TRUE(sem_palavras_vazias("viagem"));
}

// The title comes from the first line with text. Heading marks, "**" and a "- " bullet with its
// boxes are removed; back-to-back boxes all go, but a box after a space stays, and "* " loses only
// the bullet. The first letter is upper-cased (ß becomes SS), trailing blanks are trimmed, and the
// text is cut to 60 characters. "Nota" is used when nothing is left.
TEST(NotasTitulo, DerivaDaPrimeiraLinhaPreenchida) {
    struct Caso {
        std::string texto;
        std::string esperado;
    };
    const std::string setenta(70, 'a');
    const Caso casos[] = {
        {"\n  \r\n# Compras\nleite", "Compras"},
        {"- [ ] comprar pão", "Comprar pão"},
        {"* [ ] item", "[ ] item"},
        {"- [x] feito", "Feito"},
        {"- [ ]- [ ] duas", "Duas"},
        {"- [ ] - [ ] duas", "- [ ] duas"},  // only back-to-back boxes repeat
        {"   \n\t", "Nota"},
        {"###", "Nota"},
        {"", "Nota"},
        {setenta, "A" + std::string(59, 'a')},
        {"ßx", "SSx"},
        {"## título  com espaço  ", "Título  com espaço"},
        {"** negrito", "Negrito"},
    };
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.texto);
        EXPECT_EQ(derivar_titulo(caso.texto), caso.esperado);
    }
}

}  // namespace
}  // namespace korvane
