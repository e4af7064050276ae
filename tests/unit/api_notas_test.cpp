// Note, note-folder and note-file operations against the local service double.
#include <gtest/gtest.h>

#include "cliente_duplo.hpp"
#include "duplo_servico.hpp"
#include "korvane/servico/api.hpp"

namespace korvane {
namespace {

using teste::DuploServico;
using teste::Falha;

// This file's own key, given to both the fixture base and the client.
constexpr const char* CHAVE = "chave-notas";

// Builds a note for the double. Leaving out pasta puts the note in no folder.
teste::NotaDuplo nota_duplo(std::string titulo, std::string conteudo, std::optional<std::uint64_t> pasta = {}) {
    teste::NotaDuplo nota;
    nota.titulo = std::move(titulo);
    nota.conteudo = std::move(conteudo);
    nota.pasta = pasta;
    return nota;
}

// Builds a stored file for the double from raw bytes. Leaving out pasta puts the file in no
// folder.
teste::ArquivoDuplo arquivo_duplo(std::string nome, std::string bytes, std::optional<std::uint64_t> pasta = {}) {
    teste::ArquivoDuplo arquivo;
    arquivo.nome = std::move(nome);
    arquivo.bytes = std::move(bytes);
    arquivo.pasta = pasta;
    return arquivo;
}

class ApiNotas : public teste::ClienteContraDuplo {
protected:
    ApiNotas() : ClienteContraDuplo(CHAVE) {}

    // duplo belongs to the base, which is built first, so origem() is valid here.
    ClienteApi cliente = criar_cliente_api(CHAVE, duplo.origem());
};

std::string texto(const ErroApi& erro) { return exibir_erro_api(erro); }

// The same limits as for bookmarks: limite 1..100 and pagina at least 1. busca is trimmed,
// including a newline, and left out when empty. "ãb" 125 times is 250 characters, and the cut to
// 200 characters keeps 100 pairs, each "ã" percent-encoded as two UTF-8 bytes.
TEST_F(ApiNotas, ConsultaDaLista) {
    std::string longa;
    for (int i = 0; i < 125; ++i) longa += "ãb";
    std::string cortada;
    for (int i = 0; i < 100; ++i) cortada += "%C3%A3b";
    const std::tuple<std::uint32_t, std::uint32_t, std::optional<std::string>, std::string> casos[] = {
        {0, 0, std::nullopt, "limite=1&pagina=1"},
        {100, 3, std::nullopt, "limite=100&pagina=3"},
        {250, 1, std::nullopt, "limite=100&pagina=1"},
        {10, 1, "", "limite=10&pagina=1"},
        {10, 1, "  \n ", "limite=10&pagina=1"},
        {10, 1, "  receita  ", "limite=10&pagina=1&busca=receita"},
        {10, 1, longa, "limite=10&pagina=1&busca=" + cortada},
    };
    // The string_view points into the table's string, which lives longer than the call.
    for (const auto& [limite, pagina, busca, consulta] : casos) {
        (void)cliente.listar_notas(limite, pagina, busca ? std::optional<std::string_view>(*busca) : std::nullopt);
        EXPECT_EQ(ultima().alvo, "/api/v1/notas?" + consulta);
    }
}

// The note summary gives palavras 3 for "farinha e ovos" and the folder as a PastaRef with id and
// name.
TEST_F(ApiNotas, ListaDevolveResumos) {
    const auto pasta = duplo.adicionar_pasta("Receitas");
    const auto id = duplo.adicionar_nota(nota_duplo("Bolo", "farinha e ovos", pasta));
    auto lido = cliente.listar_notas(10, 1, std::nullopt);
    ASSERT_TRUE(lido) << texto(lido.error());
    ASSERT_EQ(lido->dados.size(), 1u);
    EXPECT_EQ(lido->dados[0].id, id);
    EXPECT_EQ(lido->dados[0].titulo, "Bolo");
    EXPECT_EQ(lido->dados[0].palavras, 3u);
    EXPECT_EQ(lido->dados[0].pasta, (PastaRef{pasta, "Receitas"}));
    EXPECT_EQ(lido->meta.total, 1u);
}

// listar_todas_notas takes no cap and reads at most ten pages of 100 records each. 50 notes in
// pages of 2 make 25 pages, so ten requests return 20 notes.
TEST_F(ApiNotas, TodasAsNotasAteDezPaginas) {
    duplo.definir_limite_pagina(2);
    for (int i = 0; i < 50; ++i) duplo.adicionar_nota(nota_duplo("Nota " + std::to_string(i), "x"));
    auto lido = cliente.listar_todas_notas();  // 25 pages of 2, only ten read
    ASSERT_TRUE(lido) << texto(lido.error());
    const auto pedidos = alvos();
    ASSERT_EQ(pedidos.size(), 10u);
    for (std::size_t i = 0; i < pedidos.size(); ++i)
        EXPECT_EQ(pedidos[i], "/api/v1/notas?limite=100&pagina=" + std::to_string(i + 1));
    EXPECT_EQ(lido->size(), 20u);

    // Below ten pages, the first reply's paginas sets the count: 0 and 1 give one request, 3 gives
    // three.
    for (const auto& [meta, quantos] : std::initializer_list<std::pair<const char*, std::size_t>>{
             {R"({"paginas":0})", 1}, {R"({"paginas":1})", 1}, {R"({"paginas":3})", 3}}) {
        duplo.limpar_requisicoes();
        responder(200, std::string(R"({"data":[],"meta":)") + meta + "}");
        ASSERT_TRUE(cliente.listar_todas_notas()) << meta;
        EXPECT_EQ(alvos().size(), quantos) << meta;
    }

    // The first two replies say 5 pages and the third is a 503. The whole call fails with that
    // error after exactly three requests.
    duplo.limpar_requisicoes();
    responder(200, R"({"data":[],"meta":{"paginas":5}})");
    responder(200, R"({"data":[],"meta":{"paginas":5}})");
    responder(503, R"({"message":"fora"})");
    auto falhou = cliente.listar_todas_notas();
    ASSERT_FALSE(falhou);
    EXPECT_EQ(texto(falhou.error()), "erro 503 do servidor: fora");
    EXPECT_EQ(alvos().size(), 3u);
}

// A data member that is an object, or a missing data member, is not a list. Both become Servidor
// with status 200 and a "resposta inesperada: " message.
TEST_F(ApiNotas, ListaQueNaoELista) {
    for (const char* corpo : {R"({"data":{"id":1}})", R"({"meta":{}})"}) {
        responder(200, corpo);
        auto lido = cliente.listar_notas(10, 1, std::nullopt);
        ASSERT_FALSE(lido) << corpo;
        const auto* servidor = lido.error().como<erro_api::Servidor>();
        ASSERT_NE(servidor, nullptr) << corpo;
        EXPECT_EQ(servidor->status, 200);
        EXPECT_TRUE(servidor->mensagem.starts_with("resposta inesperada: ")) << servidor->mensagem;
    }
}

// criar_nota leaves pasta out when it is nullopt but sends an empty conteudo. obter_nota returns a
// Nota equal to the one created. After the delete, a GET on the same id maps to NaoEncontrado.
TEST_F(ApiNotas, ObterCriarExcluir) {
    const auto pasta = duplo.adicionar_pasta("Diário");
    auto sem_pasta = cliente.criar_nota("Hoje", "Choveu.", std::nullopt);
    ASSERT_TRUE(sem_pasta) << texto(sem_pasta.error());
    EXPECT_EQ(ultima().metodo, "POST");
    EXPECT_EQ(ultima().alvo, "/api/v1/notas");
    EXPECT_EQ(ultima().corpo, R"({"titulo":"Hoje","conteudo":"Choveu."})");
    EXPECT_EQ(sem_pasta->titulo, "Hoje");
    EXPECT_EQ(sem_pasta->conteudo, "Choveu.");
    EXPECT_EQ(sem_pasta->pasta, std::nullopt);

    auto com_pasta = cliente.criar_nota("Ontem", "", std::to_string(pasta));
    ASSERT_TRUE(com_pasta) << texto(com_pasta.error());
    EXPECT_EQ(ultima().corpo, R"({"titulo":"Ontem","conteudo":"","pasta":")" + std::to_string(pasta) + "\"}");
    EXPECT_EQ(com_pasta->pasta, (PastaRef{pasta, "Diário"}));

    auto lida = cliente.obter_nota(sem_pasta->id);
    ASSERT_TRUE(lida) << texto(lida.error());
    EXPECT_EQ(ultima().metodo, "GET");
    EXPECT_EQ(ultima().alvo, "/api/v1/notas/" + std::to_string(sem_pasta->id));
    EXPECT_EQ(*lida, *sem_pasta);

    ASSERT_TRUE(cliente.excluir_nota(sem_pasta->id));
    EXPECT_EQ(ultima().metodo, "DELETE");
    EXPECT_EQ(ultima().alvo, "/api/v1/notas/" + std::to_string(sem_pasta->id));
    EXPECT_EQ(duplo.conta().nota(sem_pasta->id), nullptr);

    auto de_novo = cliente.obter_nota(sem_pasta->id);
    ASSERT_FALSE(de_novo);
    EXPECT_TRUE(de_novo.error().eh<erro_api::NaoEncontrado>());

    // A deletion reads no record: an empty or non-JSON body on a success status is fine.
    for (const char* corpo : {"", "ok", R"({"data":null})"}) {
        responder(200, corpo);
        EXPECT_TRUE(cliente.excluir_nota(com_pasta->id)) << corpo;
        responder(200, corpo);
        // Id 3 need not exist, because the reply is set by the test.
        EXPECT_TRUE(cliente.excluir_arquivo_nota(3)) << corpo;
    }
}

// The body holds titulo, then pasta, then conteudo together with modo. With nothing set, the body
// is "{}" and the call still succeeds. "acrescentar" adds to "linha", and the final "substituir"
// leaves the stored content as exactly "tudo".
TEST_F(ApiNotas, AtualizarNotaMandaSoOQueVeio) {
    const auto pasta = duplo.adicionar_pasta("P");
    const auto id = duplo.adicionar_nota(nota_duplo("N", "linha"));
    const std::string p = std::to_string(pasta);
    using Conteudo = std::optional<ConteudoNota>;
    const std::tuple<std::optional<std::string>, std::optional<std::string>, Conteudo, std::string> casos[] = {
        {"Novo", std::nullopt, std::nullopt, R"({"titulo":"Novo"})"},
        {std::nullopt, p, std::nullopt, R"({"pasta":")" + p + "\"}"},
        {std::nullopt, "sem-pasta", std::nullopt, R"({"pasta":"sem-pasta"})"},
        {std::nullopt, std::nullopt, ConteudoNota{"mais", ModoNota::acrescentar},
         R"({"conteudo":"mais","modo":"acrescentar"})"},
        {"T", p, ConteudoNota{"tudo", ModoNota::substituir},
         R"({"titulo":"T","pasta":")" + p + R"(","conteudo":"tudo","modo":"substituir"})"},
        {std::nullopt, std::nullopt, std::nullopt, "{}"},
    };
    for (const auto& [titulo, destino, conteudo, corpo] : casos) {
        auto nota = cliente.atualizar_nota(id, titulo, destino, conteudo);
        ASSERT_TRUE(nota) << corpo << ": " << texto(nota.error());
        EXPECT_EQ(ultima().metodo, "PATCH");
        EXPECT_EQ(ultima().alvo, "/api/v1/notas/" + std::to_string(id));
        EXPECT_EQ(ultima().corpo, corpo);
    }
    const auto final = duplo.conta().nota(id);
    ASSERT_NE(final, nullptr);
    EXPECT_EQ(final->conteudo, "tudo");
    EXPECT_EQ(final->titulo, "T");
}

// nomear_sem_pasta_notas sends mover_sem_pasta true and moves the one loose note into the new
// folder. Deleting with confirmar=true sends an empty body, and notas_excluidas reports that moved
// note.
TEST_F(ApiNotas, PastasDeNotas) {
    auto criada = cliente.criar_pasta_notas("Estudos");
    ASSERT_TRUE(criada) << texto(criada.error());
    EXPECT_EQ(ultima().metodo, "POST");
    EXPECT_EQ(ultima().alvo, "/api/v1/pastas-notas");
    EXPECT_EQ(ultima().corpo, R"({"nome":"Estudos"})");
    EXPECT_EQ(*criada, (PastaNota{criada->id, "Estudos", 0, 0}));

    const auto solta = duplo.adicionar_nota(nota_duplo("Solta", "x"));
    auto nomeada = cliente.nomear_sem_pasta_notas("Geral");
    ASSERT_TRUE(nomeada) << texto(nomeada.error());
    EXPECT_EQ(ultima().corpo, R"({"nome":"Geral","mover_sem_pasta":true})");
    EXPECT_EQ(nomeada->notas, 1u);
    EXPECT_EQ(duplo.conta().nota(solta)->pasta, nomeada->id);

    auto renomeada = cliente.renomear_pasta_notas(criada->id, "Cursos");
    ASSERT_TRUE(renomeada) << texto(renomeada.error());
    EXPECT_EQ(ultima().metodo, "PATCH");
    EXPECT_EQ(ultima().alvo, "/api/v1/pastas-notas/" + std::to_string(criada->id));
    EXPECT_EQ(ultima().corpo, R"({"nome":"Cursos"})");
    EXPECT_EQ(renomeada->nome, "Cursos");

    auto lista = cliente.listar_pastas_notas();
    ASSERT_TRUE(lista) << texto(lista.error());
    EXPECT_EQ(ultima().alvo, "/api/v1/pastas-notas");
    EXPECT_EQ(lista->dados.size(), 2u);

    auto excluida = cliente.excluir_pasta_notas(nomeada->id, true);
    ASSERT_TRUE(excluida) << texto(excluida.error());
    EXPECT_EQ(ultima().metodo, "DELETE");
    EXPECT_EQ(ultima().alvo, "/api/v1/pastas-notas/" + std::to_string(nomeada->id) + "?confirmar=true");
    EXPECT_EQ(ultima().corpo, "");
    EXPECT_EQ(excluida->nome, "Geral");
    EXPECT_EQ(excluida->notas_excluidas, 1u);

    (void)cliente.excluir_pasta_notas(criada->id, false);
    EXPECT_EQ(ultima().alvo, "/api/v1/pastas-notas/" + std::to_string(criada->id) + "?confirmar=false");
}

// A name matches while ignoring case, accents and extra spaces, both at the ends and inside.
// "Receitas da vó" matches both id 5 and id 7, and the one listed first wins.
TEST_F(ApiNotas, AcharPastaDeNota) {
    responder(200, R"({"data":[
        {"id":3,"nome":"Outra","notas":0,"arquivos":0},
        {"id":5,"nome":"  Receitas  da VÓ ","notas":1,"arquivos":0},
        {"id":7,"nome":"receitas da vo","notas":2,"arquivos":0}]})");
    auto achada = cliente.achar_pasta_nota(std::nullopt, "Receitas da vó");
    ASSERT_TRUE(achada) << texto(achada.error());
    ASSERT_TRUE(achada->has_value());
    EXPECT_EQ((*achada)->id, 5u);  // the first of the two that match
    EXPECT_EQ(ultima().alvo, "/api/v1/pastas-notas");

    // An id found in the list wins over the name. An id not in the list gives no result even if
    // the name would match. "Outras" is not a match for "Outra", but "OUTRA" is.
    const std::tuple<std::optional<std::uint64_t>, std::string, std::optional<std::uint64_t>> casos[] = {
        {7, "Outra", 7},  // an identifier wins over the name
        {4, "Outra", std::nullopt},
        {std::nullopt, "Outras", std::nullopt},
        {std::nullopt, "OUTRA", 3},
    };
    for (const auto& [id, nome, esperado] : casos) {
        responder(200, R"({"data":[{"id":3,"nome":"Outra","notas":0,"arquivos":0},
                                   {"id":7,"nome":"x","notas":0,"arquivos":0}]})");
        auto lido = cliente.achar_pasta_nota(id, nome);
        ASSERT_TRUE(lido) << nome;
        EXPECT_EQ(lido->has_value() ? std::optional<std::uint64_t>((*lido)->id) : std::nullopt, esperado) << nome;
    }

    // A failed folder list makes the lookup fail; it does not report "no folder found".
    responder(500, "");
    EXPECT_FALSE(cliente.achar_pasta_nota(std::nullopt, "x"));
}

// The size is the byte length of "%PDF-1.4 conteudo", which is 17. meta.usado adds up those sizes,
// and meta.cota echoes the quota set on the double.
TEST_F(ApiNotas, ArquivosDeNotas) {
    duplo.definir_cota(1'000'000);
    const auto pasta = duplo.adicionar_pasta("Docs");
    const auto id = duplo.adicionar_arquivo(arquivo_duplo("a.pdf", "%PDF-1.4 conteudo", pasta));
    auto lista = cliente.listar_arquivos_notas();
    ASSERT_TRUE(lista) << texto(lista.error());
    EXPECT_EQ(ultima().alvo, "/api/v1/arquivos-notas");
    ASSERT_EQ(lista->dados.size(), 1u);
    EXPECT_EQ(lista->dados[0].tipo, "application/pdf");
    EXPECT_EQ(lista->dados[0].tamanho, 17u);
    EXPECT_EQ(lista->meta.usado, 17u);
    EXPECT_EQ(lista->meta.cota, 1'000'000u);

    // With nullopt as the folder, mover_arquivo_nota sends "sem-pasta" and the file ends up in no
    // folder. With an id, the id is sent as a string and comes back as a PastaRef.
    auto solto = cliente.mover_arquivo_nota(id, std::nullopt);
    ASSERT_TRUE(solto) << texto(solto.error());
    EXPECT_EQ(ultima().metodo, "PATCH");
    EXPECT_EQ(ultima().alvo, "/api/v1/arquivos-notas/" + std::to_string(id));
    EXPECT_EQ(ultima().corpo, R"({"pasta":"sem-pasta"})");
    EXPECT_EQ(solto->pasta, std::nullopt);

    auto movido = cliente.mover_arquivo_nota(id, pasta);
    ASSERT_TRUE(movido) << texto(movido.error());
    EXPECT_EQ(ultima().corpo, R"({"pasta":")" + std::to_string(pasta) + "\"}");
    EXPECT_EQ(movido->pasta, (PastaRef{pasta, "Docs"}));

    ASSERT_TRUE(cliente.excluir_arquivo_nota(id));
    EXPECT_EQ(ultima().metodo, "DELETE");
    EXPECT_EQ(ultima().alvo, "/api/v1/arquivos-notas/" + std::to_string(id));
    EXPECT_EQ(duplo.conta().arquivo(id), nullptr);
}

}  // namespace
}  // namespace korvane
