// Bookmark and folder steps, folder look-ups and the small rules of the assistant.
#include <gtest/gtest.h>

#include <atomic>
#include <string>

#include "duplo_servico.hpp"
#include "korvane/assistente/assistente.hpp"

namespace korvane {
namespace {

// Builds an Acao with only its type set, so each case fills in just the fields it exercises and
// leaves every other field at its default.
Acao acao(TipoAcao tipo) {
    Acao a;
    a.acao = tipo;
    return a;
}

// The id and url are fixed, so two calls with the same title and folder compare equal; that lets a
// test check that a step hands back the bookmark it was given.
Favorito favorito(std::string titulo, std::optional<PastaRef> pasta = {}) {
    Favorito f;
    f.id = 21;
    f.titulo = std::move(titulo);
    f.url = "https://r.example";
    f.pasta = std::move(pasta);
    return f;
}

// A connection whose client is never called: the steps only read the kept folder list.
class AssistentePassos : public ::testing::Test {
protected:
    // The members are declared in this order because conexao is built from the three before it,
    // and C++ initializes members in declaration order.
    ClienteApi cliente = criar_cliente_api("chave", "http://127.0.0.1:9");
    // "Músicas" carries an accent, so look-ups written without it ("musicas", "MUSICAS") test
    // accent- and case-blind matching.
    std::vector<Pasta> pastas{{4, "Dev", 2}, {12, "Músicas", 0}, {30, "Cozinha", 5}};
    std::optional<std::vector<std::string>> permissoes;
    ContextoConexao conexao{cliente, pastas, permissoes};
};

// Anything other than a Mensagem yields a marker text, so a wrong step shows up as a readable
// mismatch instead of a crash.
std::string texto_mensagem(const Passo& passo) {
    const auto* m = std::get_if<passo::Mensagem>(&passo);
    return m ? m->texto : "<não é mensagem>";
}

// Gives null unless the step is a Confirmar holding an EditarLink; callers assert non-null before
// they dereference it.
const pendente::EditarLink* edicao(const Passo& passo) {
    const auto* c = std::get_if<passo::Confirmar>(&passo);
    return c ? std::get_if<pendente::EditarLink>(&c->acao) : nullptr;
}

TEST_F(AssistentePassos, MoverFavorito) {
    const PastaRef cozinha{30, "Cozinha"};
    struct Caso {
        const char* nome;
        std::optional<PastaRef> atual;
        std::string destino;
        std::optional<std::string> mensagem;
        DestinoPasta esperado;
    };
    // A new folder name of 150 characters is expected to come back cut to 100, in both the data
    // and the shown name.
    const std::string longo(150, 'v');
    // Destinations match ignoring case, accents and outer blanks ("cozinha " finds Cozinha,
    // "musicas" finds folder 12). An existing folder yields its id as text with nova false, an
    // unknown name yields the name itself with nova true, and a no-folder word yields nothing with
    // nova false.
    const Caso casos[] = {
        {"sem destino", cozinha, "", "Para qual pasta?", {}},
        {"já está na pasta", cozinha, "cozinha ", "\"Receitas do blog\" já está em Cozinha.", {}},
        {"já está sem pasta", std::nullopt, "raiz", "\"Receitas do blog\" já está sem pasta.", {}},
        {"para fora de pasta", cozinha, "sem pasta", std::nullopt, {std::nullopt, std::nullopt, false}},
        {"para pasta nova", cozinha, "Viagens", std::nullopt, {"Viagens", "Viagens", true}},
        {"nome novo cortado", std::nullopt, longo, std::nullopt, {std::string(100, 'v'), std::string(100, 'v'), true}},
        {"pasta existente sem acento", cozinha, "musicas", std::nullopt, {"12", "Músicas", false}},
        {"de nenhuma para existente", std::nullopt, " Dev ", std::nullopt, {"4", "Dev", false}},
    };
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.nome);
        Acao a = acao(TipoAcao::mover);
        a.pasta = caso.destino;
        const Passo passo = agir_no_favorito(conexao, a, favorito("Receitas do blog", caso.atual));
        // When a message is expected, only its text is compared; no edit is looked for.
        if (caso.mensagem) {
            EXPECT_EQ(texto_mensagem(passo), *caso.mensagem);
            continue;
        }
        const auto* e = edicao(passo);
        ASSERT_NE(e, nullptr);
        // The edit must carry the original bookmark, current folder included, unchanged.
        EXPECT_EQ(e->favorito, favorito("Receitas do blog", caso.atual));
        DadosFavorito dados;
        // The expected data sets only pasta: the folder id as text, the new name, or the literal
        // "sem-pasta" for a move out of any folder. For example, "para fora de pasta" expects
        // dados.pasta == "sem-pasta".
        dados.pasta = caso.esperado.pasta.value_or("sem-pasta");
        EXPECT_EQ(e->dados, dados);
        EXPECT_EQ(e->nome_pasta, caso.esperado.nome_pasta);
        EXPECT_EQ(e->nova, caso.esperado.nova);
    }
}

// Without a title the step asks for one. A 300-character title is cut to 255 and the edit sets no
// folder.
TEST_F(AssistentePassos, RenomearEExcluirFavorito) {
    Acao renomear = acao(TipoAcao::renomear_favorito);
    EXPECT_EQ(texto_mensagem(agir_no_favorito(conexao, renomear, favorito("A"))), "Qual o novo título?");

    renomear.titulo = std::string(300, 't');
    // escolher_favorito returns an optional step; here it must yield the same title edit.
    const auto escolhido = escolher_favorito(conexao, renomear, favorito("A"));
    ASSERT_TRUE(escolhido);
    const Passo& longo = *escolhido;
    ASSERT_NE(edicao(longo), nullptr);
    EXPECT_EQ(edicao(longo)->dados.titulo, std::string(255, 't'));
    EXPECT_FALSE(edicao(longo)->dados.pasta);
    EXPECT_FALSE(edicao(longo)->nome_pasta);

    renomear.titulo = "A";  // same title: still proposed
    ASSERT_NE(edicao(agir_no_favorito(conexao, renomear, favorito("A"))), nullptr);

    // Deletion needs no other field: the confirmation holds the bookmark directly.
    const Passo excluir = agir_no_favorito(conexao, acao(TipoAcao::excluir), favorito("A"));
    EXPECT_EQ(excluir, Passo(passo::Confirmar{pendente::ExcluirLink{favorito("A")}}));
}

// An existing name is refused case-blind ("dev" finds "Dev"). A new name reaches the confirmation
// untrimmed, trailing blank included.
TEST_F(AssistentePassos, CriarERenomearPasta) {
    Acao criar = acao(TipoAcao::criar_pasta);
    EXPECT_EQ(texto_mensagem(passo_criar_pasta(conexao, criar)), "Qual o nome da pasta?");
    criar.pasta = "dev";
    EXPECT_EQ(texto_mensagem(passo_criar_pasta(conexao, criar)), "Você já tem a pasta \"Dev\".");
    criar.pasta = "Leitura ";
    EXPECT_EQ(passo_criar_pasta(conexao, criar), Passo(passo::Confirmar{pendente::CriarPasta{"Leitura "}}));

    // Renaming needs both the old and the new name; either one missing gives the same hint.
    const std::string diga = "Diga a pasta e o nome novo: \"renomeia a pasta X para Y\".";
    Acao renomear = acao(TipoAcao::renomear_pasta);
    renomear.pasta = "Dev";
    EXPECT_EQ(texto_mensagem(passo_renomear_pasta(conexao, renomear)), diga);
    renomear.pasta = "";
    renomear.pasta_nova_nome = "Código";
    EXPECT_EQ(texto_mensagem(passo_renomear_pasta(conexao, renomear)), diga);
    // "DEV" resolves to folder 4, and the confirmation carries the whole kept Pasta with all three
    // of its fields.
    renomear.pasta = "DEV";
    EXPECT_EQ(passo_renomear_pasta(conexao, renomear),
              Passo(passo::Confirmar{pendente::RenomearPasta{Pasta{4, "Dev", 2}, "Código"}}));
    renomear.pasta = "Viagens";
    EXPECT_EQ(texto_mensagem(passo_renomear_pasta(conexao, renomear)), "Você não tem uma pasta chamada \"Viagens\".");
}

// With no title given, the note takes its first Markdown heading ("# Lista" gives "Lista"), and
// the content, leading newline included, stays as written.
TEST_F(AssistentePassos, CriarNota) {
    Acao criar = acao(TipoAcao::criar_nota);
    EXPECT_EQ(texto_mensagem(passo_criar_nota(criar)), "O que anotar?");
    criar.nota_texto = "\n# Lista\n- [ ] pão";
    EXPECT_EQ(passo_criar_nota(criar),
              Passo(passo::Confirmar{pendente::CriarNota{"Lista", "\n# Lista\n- [ ] pão", std::nullopt, std::nullopt}}));
    // Limits: a 300-character title is cut to 255 and 100,010 characters of content are cut to
    // 100,000.
    criar.nota_titulo = std::string(300, 'x');
    criar.nota_texto = std::string(100'010, 'y');
    const Passo longo = passo_criar_nota(criar);
    const auto* c = std::get_if<passo::Confirmar>(&longo);
    ASSERT_NE(c, nullptr);
    const auto& nota = std::get<pendente::CriarNota>(c->acao);
    EXPECT_EQ(nota.titulo.size(), 255u);
    EXPECT_EQ(nota.conteudo.size(), 100'000u);
}

TEST_F(AssistentePassos, RegrasPequenas) {
    // Matching ignores case, runs of blanks and the hyphen form. The plural "sem pastas", "nenhum"
    // and the empty string do not count.
    for (const char* sim : {"Sem Pasta", " sem   pasta ", "Nenhuma pasta", "raiz", "SEM-PASTA", "fora de pasta"})
        EXPECT_TRUE(indica_sem_pasta(sim)) << sim;
    for (const char* nao : {"sem pastas", "nenhum", ""}) EXPECT_FALSE(indica_sem_pasta(nao)) << nao;

    EXPECT_EQ(sufixo_em_pasta(favorito("x", PastaRef{30, "Cozinha"})), " em Cozinha");
    EXPECT_EQ(sufixo_em_pasta(favorito("x")), "");

    using Lista = std::optional<std::vector<std::string>>;
    // An absent list allows everything and "*" allows anything. An empty list allows nothing, and
    // entries must match exactly, case included.
    EXPECT_TRUE(tem_permissao(Lista{}, "notas:excluir"));
    EXPECT_TRUE(tem_permissao(Lista{{"*"}}, "notas:excluir"));
    EXPECT_FALSE(tem_permissao(Lista{std::vector<std::string>{}}, "notas:excluir"));
    EXPECT_FALSE(tem_permissao(Lista{{"notas:ler"}}, "notas:excluir"));
    EXPECT_FALSE(tem_permissao(Lista{{"Notas:excluir"}}, "notas:excluir"));
    EXPECT_TRUE(tem_permissao(Lista{{"notas:ler", "notas:excluir"}}, "notas:excluir"));
    // The fixture's permission list is absent, so any permission passes.
    EXPECT_TRUE(tem_permissao(conexao, "qualquer"));

    // The address comparison shows the look-up points into the kept vector rather than returning a
    // copy.
    EXPECT_EQ(achar_pasta(conexao, "MUSICAS"), &pastas[1]);
    EXPECT_EQ(achar_pasta(conexao, "Viagens"), nullptr);
    EXPECT_EQ(achar_pasta_por_id(conexao, 30), &pastas[2]);
    // This overload takes the folder vector itself instead of a connection.
    EXPECT_EQ(achar_pasta_por_id(pastas, 99), nullptr);
    EXPECT_EQ(nomes_das_pastas(conexao), (std::vector<std::string>{"Dev", "Músicas", "Cozinha"}));

    // A blank name and a no-folder word both give an empty destination.
    EXPECT_EQ(resolver_pasta_destino(conexao, "  "), DestinoPasta{});
    EXPECT_EQ(resolver_pasta_destino(conexao, "Nenhuma"), DestinoPasta{});

    // Only names made of ASCII digits (outer blanks allowed) or "sem-pasta" in any case count.
    // Arabic-Indic digits, "12.5", "2024a" and "sem pasta" with a space do not.
    for (const char* sim : {"2024", "007", " 12 ", "sem-pasta", "Sem-Pasta"}) EXPECT_TRUE(nome_de_pasta_ambiguo(sim)) << sim;
    for (const char* nao : {"", "2024a", "sem pasta", "١٢", "12.5"}) EXPECT_FALSE(nome_de_pasta_ambiguo(nao)) << nao;
}

// Titles match whole, ignoring case and outer blanks, so "Receitas 2" is left out. Matches come
// back in input order and the input vector keeps all three items.
TEST(AssistenteFiltro, FiltrarPorNomes) {
    std::vector<Favorito> favoritos{favorito("Receitas"), favorito("receitas "), favorito("Receitas 2")};
    const auto achados = filtrar_por_nomes(favoritos, "RECEITAS");
    ASSERT_EQ(achados.size(), 2u);
    EXPECT_EQ(achados[0].titulo, "Receitas");
    EXPECT_EQ(achados[1].titulo, "receitas ");
    EXPECT_EQ(favoritos.size(), 3u);

    std::vector<NotaResumo> notas(3);
    notas[0].titulo = "Viagem";
    notas[1].titulo = "Compras";
    notas[2].titulo = "Viágem";
    // The note overload takes several names; "Viágem" matches "viagem" despite the accent, and a
    // name with no match ("nada") adds nothing.
    const auto achadas = filtrar_por_nomes(notas, {"viagem", "nada"});
    ASSERT_EQ(achadas.size(), 2u);
    EXPECT_EQ(achadas[0].titulo, "Viagem");
    EXPECT_EQ(achadas[1].titulo, "Viágem");
}

TEST(AssistenteErro, TextosDeExibicao) {
    EXPECT_EQ(exibir_erro_assistente(ErroAssistente{erro_assistente::PrecisaIa{}}),
              "esse pedido precisa da IA, que não está ligada");
    EXPECT_EQ(exibir_erro_assistente(ErroAssistente{erro_assistente::NotaMudou{}}),
              "A nota mudou enquanto você confirmava. Peça de novo para ver a versão atual.");
    EXPECT_EQ(exibir_erro_assistente(ErroAssistente{erro_assistente::Ia{"o modelo não respondeu"}}),
              "o modelo não respondeu");
    // An API error wrapped by erro_de_api is shown exactly as the API's own display text.
    const ErroApi nao_achado{erro_api::NaoEncontrado{"Nota não encontrada."}};
    EXPECT_EQ(exibir_erro_assistente(erro_de_api(nao_achado)), exibir_erro_api(nao_achado));
}

// ---- look-ups that read the service -------------------------------------------------------

constexpr const char* CHAVE = "chave-passos";

// The key is registered with the double in the constructor, before any request. duplo is declared
// first so its origin exists when cliente is built.
class AssistenteServico : public ::testing::Test {
protected:
    AssistenteServico() { duplo.adicionar_chave(CHAVE); }

    // Lists each request the double recorded as "METHOD target", in order, so tests can check
    // exactly which calls were made.
    std::vector<std::string> alvos() {
        std::vector<std::string> lista;
        for (const auto& pedido : duplo.requisicoes()) lista.push_back(pedido.metodo + " " + pedido.alvo);
        return lista;
    }

    teste::DuploServico duplo;
    ClienteApi cliente = criar_cliente_api(CHAVE, duplo.origem());
    std::vector<Pasta> pastas;
    std::optional<std::vector<std::string>> permissoes;
    ContextoConexao conexao{cliente, pastas, permissoes};
};

TEST_F(AssistenteServico, GarantirPastas) {
    // An account without folders is read at every call.
    ASSERT_TRUE(garantir_pastas(conexao));
    ASSERT_TRUE(garantir_pastas(conexao));
    EXPECT_EQ(alvos(), (std::vector<std::string>{"GET /api/v1/pastas", "GET /api/v1/pastas"}));
    EXPECT_TRUE(pastas.empty());

    // Requests are cleared after adding the folder so the count below covers only the following
    // look-ups.
    const auto id = duplo.adicionar_pasta("Dev");
    duplo.limpar_requisicoes();
    ASSERT_TRUE(garantir_pastas(conexao));
    ASSERT_EQ(pastas.size(), 1u);
    EXPECT_EQ(pastas[0].id, id);
    ASSERT_TRUE(garantir_pastas(conexao));  // kept list not empty: no call
    // Only one request was made: the first look-up read the folders and the second, with a
    // non-empty list, did not.
    EXPECT_EQ(alvos().size(), 1u);

    // A failure leaves the kept list as it was.
    std::vector<Pasta> guardadas;
    // A second connection over its own empty list shares the same client, so the injected failure
    // reaches it.
    ContextoConexao outra{cliente, guardadas, permissoes};
    teste::Falha falha;
    // A 500 status surfaces as an erro_api::Servidor error.
    falha.status = 500;
    duplo.injetar_falha(falha);
    const auto resultado = garantir_pastas(outra);
    ASSERT_FALSE(resultado);
    EXPECT_TRUE(resultado.error().eh<erro_api::Servidor>());
    EXPECT_TRUE(guardadas.empty());
}

// A kept list marked out of date is read again although it is not empty; a failed read leaves
// it as it was and still out of date, so the next look-up tries again. The read also tells
// which folders sit inside another.
TEST_F(AssistenteServico, GarantirPastasMarcadasComoVencidas) {
    const auto dev = duplo.adicionar_pasta("Dev");
    std::vector<std::uint64_t> subpastas;
    std::atomic<bool> vencidas{false};
    // This context also points at a subfolder list and an out-of-date flag that the look-up reads
    // and updates.
    ContextoConexao marcada{cliente, pastas, permissoes, nullptr, &subpastas, &vencidas};
    // Here the success value says whether a read happened: the first call reads and gives true,
    // the second gives false without a request.
    EXPECT_EQ(garantir_pastas(marcada), true);
    EXPECT_EQ(garantir_pastas(marcada), false);
    EXPECT_EQ(alvos().size(), 1u);

    const auto cpp = duplo.adicionar_pasta("C++", dev);
    vencidas = true;
    teste::Falha falha;
    falha.status = 500;
    duplo.injetar_falha(falha);
    // The failed read keeps the single old folder and leaves the flag set.
    EXPECT_FALSE(garantir_pastas(marcada));
    EXPECT_EQ(pastas.size(), 1u);
    EXPECT_TRUE(vencidas);

    // The next call succeeds, reads both folders, clears the flag and records only the C++ id as a
    // subfolder.
    EXPECT_EQ(garantir_pastas(marcada), true);
    EXPECT_FALSE(vencidas);
    EXPECT_EQ(pastas.size(), 2u);
    EXPECT_EQ(subpastas, std::vector<std::uint64_t>{cpp});
    EXPECT_TRUE(pasta_no_topo(marcada, dev));
    EXPECT_FALSE(pasta_no_topo(marcada, cpp));
    // The top-level look-up skips the subfolder, while the plain look-up still finds it
    // case-blind.
    EXPECT_EQ(achar_pasta_no_topo(marcada, "c++"), nullptr);
    EXPECT_EQ(achar_pasta(marcada, "c++")->id, cpp);
    // Three requests: the first read, the failed read and the successful read.
    EXPECT_EQ(alvos().size(), 3u);
}

using Texto = std::optional<std::string>;

// An error result fails the test here and becomes "<erro>", so the caller's comparison also fails
// with a readable value.
Texto valor(const ResultadoApi<Texto>& resultado) {
    EXPECT_TRUE(resultado.has_value());
    return resultado ? *resultado : Texto("<erro>");
}

TEST_F(AssistenteServico, AcharOuCriarPastaNota) {
    // Empty name: the id as it is, no call.
    EXPECT_EQ(valor(achar_ou_criar_pasta_nota(7, "  ", conexao)), Texto("7"));
    // No id and no name give no folder, still without a request.
    EXPECT_EQ(valor(achar_ou_criar_pasta_nota(std::nullopt, "", conexao)), Texto());
    EXPECT_TRUE(alvos().empty());

    // A plain name that does not exist travels as a name (trimmed).
    EXPECT_EQ(valor(achar_ou_criar_pasta_nota(7, "  Receitas  ", conexao)), Texto("Receitas"));
    // A single look-up of note folders is made and nothing is created.
    EXPECT_EQ(alvos(), (std::vector<std::string>{"GET /api/v1/pastas-notas"}));

    // Only digits: created at once, its id returned; the kept folder list, which lacks the new
    // folder, is emptied.
    duplo.limpar_requisicoes();
    // The kept list is filled beforehand so that its emptying can be observed.
    pastas = {Pasta{99, "Antiga", 0}};
    const auto criada = achar_ou_criar_pasta_nota(std::nullopt, "2024", conexao);
    ASSERT_TRUE(criada);
    ASSERT_TRUE(criada->has_value());
    // The created folder is fetched from the double's account to compare its real id with the
    // returned one.
    const auto nova = duplo.conta().pasta("2024");
    ASSERT_NE(nova, nullptr);
    EXPECT_EQ(**criada, std::to_string(nova->id));
    EXPECT_EQ(alvos(), (std::vector<std::string>{"GET /api/v1/pastas-notas", "POST /api/v1/pastas-notas"}));
    EXPECT_TRUE(pastas.empty());

    // Exists already: its id, nothing created. The kept list, which does not know that folder,
    // is read once to tell where it sits; once it knows it, it is not read again.
    duplo.limpar_requisicoes();
    pastas = {Pasta{99, "Antiga", 0}};
    EXPECT_EQ(valor(achar_ou_criar_pasta_nota(std::nullopt, "2024", conexao)), Texto(std::to_string(nova->id)));
    // The found id is not in the kept list, so the folder list is read as well; afterwards it
    // holds that folder.
    EXPECT_EQ(alvos(), (std::vector<std::string>{"GET /api/v1/pastas-notas", "GET /api/v1/pastas"}));
    EXPECT_NE(achar_pasta_por_id(pastas, nova->id), nullptr);
    duplo.limpar_requisicoes();
    // Now that the kept list knows the folder, only the note-folder look-up is made.
    EXPECT_EQ(valor(achar_ou_criar_pasta_nota(std::nullopt, "2024", conexao)), Texto(std::to_string(nova->id)));
    EXPECT_EQ(alvos(), (std::vector<std::string>{"GET /api/v1/pastas-notas"}));

    // "sem-pasta" as a folder name would read as no folder: created at once too.
    duplo.limpar_requisicoes();
    const auto sem = achar_ou_criar_pasta_nota(std::nullopt, "Sem-Pasta", conexao);
    ASSERT_TRUE(sem);
    ASSERT_NE(duplo.conta().pasta("Sem-Pasta"), nullptr);
    EXPECT_EQ(**sem, std::to_string(duplo.conta().pasta("Sem-Pasta")->id));

    // A failed look-up is the error; nothing is created.
    teste::Falha falha;
    falha.status = 500;
    duplo.injetar_falha(falha);
    // "1999" would be created at once, but the failed look-up comes first and is returned as the
    // error.
    const auto erro = achar_ou_criar_pasta_nota(std::nullopt, "1999", conexao);
    ASSERT_FALSE(erro);
    EXPECT_TRUE(erro.error().eh<erro_api::Servidor>());
    EXPECT_EQ(duplo.conta().pasta("1999"), nullptr);
}

}  // namespace
}  // namespace korvane
