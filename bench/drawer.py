"""A generated drawer of old encrypted files, for the key finder's accuracy.

Memos, letters, lists and price lists in English and the other languages
of the old machine's users (code page 437 text), 1 to 5,000 lines, written
with CR LF or LF alone, some in capitals, encrypted line by line as the
program encrypts them under the key sum a password gives after each file's
first name; some with a byte 26 at the end or a few NUL bytes, some renamed
since. Beside them, files that are no encrypted text: plain text and junk.

    bench/drawer.py DIR [--count N] [--seed S]

writes DIR/drawer/*.ZEC, DIR/strangers/*.ZEC, DIR/passwords/N (one file
a password) and DIR/manifest.json (each file's kind, language, lines and
key sum). The word lists are this generator's own.
"""

import argparse
import json
import os
import random
import unicodedata

# ---------------------------------------------------------------------------
# Word lists, one set a language: words of running text, names, places,
# things sold, and the stock phrases of memos and letters.

LANGUAGES = {
    "en": {
        "function": "the the the of of and and to to a a in is it that for on with as was at by from this be are "
                    "have not but or we you they will can all has had there which would about our their one if "
                    "so up out into some more than been when who also only just any its may these each after over "
                    "before such because between other very".split(),
        "nouns": "office report meeting customer order account invoice week month year letter price stock car "
                 "house garden school children family doctor bank money time number list committee board plan "
                 "budget figures result answer question problem holiday train station morning evening telephone "
                 "computer printer disk paper copy file machine factory delivery supplier contract manager staff "
                 "department member club church council road village town friend party weekend dinner payment "
                 "cheque receipt balance insurance policy repair engine heating window roof kitchen".split(),
        "verbs": "send sent receive received check checked call called write wrote need needed ask asked "
                 "arrange arranged deliver delivered pay paid order ordered move moved change changed meet met "
                 "discuss discussed agree agreed expect expected keep kept bring brought finish finished "
                 "remember forget hope think know see make made take took give gave find found".split(),
        "adjectives": "new old next last good important small large early late final short long open usual "
                      "special whole extra second first free full low high cheap expensive urgent kind".split(),
        "names": "Margaret Peter John Susan David Mary Robert Helen Michael Anne Brown Smith Jones Taylor "
                 "Wilson Evans Thomas Roberts Walker Wright Clarke Hughes Edwards Harris".split(),
        "places": "London Leeds Bristol Glasgow Manchester York Dublin Oxford Cambridge Birmingham".split(),
        "months": "January February March April May June July August September October November December".split(),
        "days": "Monday Tuesday Wednesday Thursday Friday Saturday Sunday".split(),
        "memo": ["MEMO", "To:", "From:", "Date:", "Subject:", "cc:"],
        "greeting": ["Dear %s,", "Dear Mr %s,", "Dear Mrs %s,", "Dear Sir or Madam,", "Hello %s,"],
        "closing": ["Yours sincerely,", "Yours faithfully,", "Best wishes,", "Kind regards,", "With thanks,"],
        "goods": "screws nails bolts washers hammer saw drill paint brush glue tape cable plug switch lamp bulb "
                 "battery paper envelopes pencils pens folders ink ribbon diskettes labels stapler chair desk "
                 "shelf cupboard flour sugar butter coffee tea milk cheese apples potatoes onions rice soap".split(),
        "units": "each box pack kg m roll pair set dozen".split(),
        "list_titles": ["Shopping list", "Things to do", "Telephone numbers", "Addresses", "Books to return",
                        "Christmas cards", "Members", "Inventory"],
        "price_titles": ["PRICE LIST", "Price list", "Prices from 1 April", "Stock and prices"],
        "price_head": ["No.", "Description", "Unit", "Price"],
        "decimal": ".",
    },
    "de": {
        "function": "der die das und und in zu den nicht von sie ist des sich mit dem dass er es ein ich auf so "
                    "eine auch als an nach wie im bei wir noch wird aus sind hat oder aber vor zur bis mehr durch "
                    "man um am schon wenn nur kann für über über für".split(),
        "nouns": "Büro Bericht Sitzung Kunde Auftrag Konto Rechnung Woche Monat Jahr Brief Preis Lager Wagen "
                 "Haus Garten Schule Kinder Familie Arzt Bank Geld Zeit Nummer Liste Vorstand Plan Termin "
                 "Ergebnis Antwort Frage Urlaub Zug Bahnhof Morgen Abend Telefon Rechner Drucker Diskette "
                 "Papier Kopie Maschine Fabrik Lieferung Lieferant Vertrag Mitarbeiter Abteilung Verein "
                 "Gemeinde Straße Dorf Stadt Freund Zahlung Quittung Versicherung Reparatur Küche Größe".split(),
        "verbs": "schicken geschickt erhalten prüfen geprüft anrufen schreiben geschrieben brauchen fragen "
                 "liefern geliefert zahlen bezahlt bestellen bestellt ändern treffen besprechen erwarten "
                 "bringen gebracht machen gemacht nehmen geben finden gefunden wissen sehen hoffen müssen".split(),
        "adjectives": "neu alt nächste letzte gut wichtig klein groß früh spät kurz lang offen ganz frei voll "
                      "billig teuer dringend schön grün".split(),
        "names": "Müller Schmidt Schneider Fischer Weber Meyer Wagner Becker Schulz Hoffmann Jürgen Günter "
                 "Ursula Helga Klaus Sabine Wolfgang Bärbel Jörg Renate".split(),
        "places": "München Köln Hamburg Berlin Düsseldorf Nürnberg Stuttgart Bremen Lübeck Zürich".split(),
        "months": "Januar Februar März April Mai Juni Juli August September Oktober November Dezember".split(),
        "days": "Montag Dienstag Mittwoch Donnerstag Freitag Samstag Sonntag".split(),
        "memo": ["AKTENNOTIZ", "An:", "Von:", "Datum:", "Betreff:", "Kopie:"],
        "greeting": ["Sehr geehrter Herr %s,", "Sehr geehrte Frau %s,", "Lieber %s,", "Liebe %s,",
                     "Sehr geehrte Damen und Herren,"],
        "closing": ["Mit freundlichen Grüßen", "Viele Grüße", "Hochachtungsvoll", "Herzliche Grüße"],
        "goods": "Schrauben Nägel Dübel Hammer Säge Bohrer Farbe Pinsel Kleber Kabel Stecker Schalter Lampe "
                 "Birne Batterie Papier Umschläge Bleistifte Ordner Tinte Farbband Etiketten Stuhl Tisch Regal "
                 "Mehl Zucker Butter Kaffee Tee Milch Käse Äpfel Kartoffeln Zwiebeln Reis Seife Brötchen".split(),
        "units": "Stück Pack kg m Rolle Paar Satz Dutzend".split(),
        "list_titles": ["Einkaufsliste", "Zu erledigen", "Telefonnummern", "Adressen", "Mitglieder", "Inventur"],
        "price_titles": ["PREISLISTE", "Preisliste", "Preise ab 1. April", "Lager und Preise"],
        "price_head": ["Nr.", "Bezeichnung", "Einheit", "Preis DM"],
        "decimal": ",",
    },
    "fr": {
        "function": "le la les de de des et et à un une est que qui dans en pour pas sur au avec ne il elle "
                    "nous vous ce cette son sa ses mais ou par plus tout comme être été leur très aussi déjà "
                    "après où là".split(),
        "nouns": "bureau rapport réunion client commande compte facture semaine mois année lettre prix stock "
                 "voiture maison jardin école enfants famille médecin banque argent temps numéro liste conseil "
                 "budget résultat réponse question problème vacances gare matin soir téléphone ordinateur "
                 "imprimante disquette papier copie machine usine livraison fournisseur contrat directeur "
                 "personnel service association mairie rue village ville ami fête dîner paiement reçu "
                 "assurance réparation cuisine élève société".split(),
        "verbs": "envoyer envoyé recevoir reçu vérifier appeler écrire écrit demander livrer livré payer payé "
                 "commander commandé changer rencontrer discuter prévoir apporter finir terminé faire fait "
                 "prendre donner trouver savoir voir espérer penser préparer préparé".split(),
        "adjectives": "nouveau nouvelle ancien prochain dernier bon bonne important petit grand tôt tard court "
                      "long ouvert libre plein cher urgent général prêt première".split(),
        "names": "Dupont Martin Bernard Dubois Thomas Robert Richard Petit Durand Lefèvre François Hélène "
                 "Jérôme Cécile André Amélie Benoît Agnès Gérard Thérèse".split(),
        "places": "Paris Lyon Marseille Genève Lille Nantes Bordeaux Orléans Besançon Nîmes".split(),
        "months": "janvier février mars avril mai juin juillet août septembre octobre novembre décembre".split(),
        "days": "lundi mardi mercredi jeudi vendredi samedi dimanche".split(),
        "memo": ["NOTE DE SERVICE", "A :", "De :", "Date :", "Objet :", "Copie :"],
        "greeting": ["Monsieur,", "Madame,", "Cher %s,", "Chère Madame %s,", "Messieurs,"],
        "closing": ["Veuillez agréer mes salutations distinguées.", "Cordialement,", "Bien à vous,",
                    "Amitiés,"],
        "goods": "vis clous boulons marteau scie perceuse peinture pinceau colle câble prise interrupteur lampe "
                 "ampoule pile papier enveloppes crayons classeurs encre ruban étiquettes chaise bureau étagère "
                 "farine sucre beurre café thé lait fromage pommes oignons riz savon pâtes œufs".split(),
        "units": "pièce paquet kg m rouleau paire lot douzaine".split(),
        "list_titles": ["Liste des courses", "À faire", "Numéros de téléphone", "Adresses", "Membres",
                        "Inventaire"],
        "price_titles": ["TARIF", "Liste de prix", "Prix au 1er avril", "Stock et prix"],
        "price_head": ["Réf.", "Désignation", "Unité", "Prix F"],
        "decimal": ",",
    },
    "es": {
        "function": "el la los las de de del y y a en que un una es por con no se su para al lo como más pero "
                    "sus le ya o este esta sí porque muy sin sobre también hasta hay donde todo nos".split(),
        "nouns": "oficina informe reunión cliente pedido cuenta factura semana mes año carta precio almacén "
                 "coche casa jardín escuela niños familia médico banco dinero tiempo número lista consejo "
                 "presupuesto resultado respuesta pregunta problema vacaciones tren estación mañana tarde "
                 "teléfono ordenador impresora disco papel copia máquina fábrica entrega proveedor contrato "
                 "director personal departamento socio ayuntamiento calle pueblo ciudad amigo fiesta cena "
                 "pago recibo seguro reparación cocina compañía".split(),
        "verbs": "enviar enviado recibir recibido comprobar llamar escribir escrito pedir entregar pagar "
                 "pagado cambiar reunir hablar esperar traer terminar hacer hecho tomar dar encontrar saber "
                 "ver pensar preparar llegar".split(),
        "adjectives": "nuevo nueva viejo próximo último bueno importante pequeño grande temprano corto largo "
                      "abierto libre lleno barato caro urgente general listo".split(),
        "names": "García Fernández González Rodríguez López Martínez Sánchez Pérez Gómez Ramón José María "
                 "Dolores Jesús Concepción Ángel Inés Begoña Tomás Verónica".split(),
        "places": "Madrid Barcelona Sevilla Valencia Bilbao Málaga Córdoba León Cádiz Zaragoza".split(),
        "months": "enero febrero marzo abril mayo junio julio agosto septiembre octubre noviembre diciembre".split(),
        "days": "lunes martes miércoles jueves viernes sábado domingo".split(),
        "memo": ["NOTA INTERNA", "Para:", "De:", "Fecha:", "Asunto:", "Copia:"],
        "greeting": ["Estimado señor %s:", "Estimada señora %s:", "Querido %s:", "Muy señores míos:"],
        "closing": ["Atentamente,", "Un saludo,", "Saludos cordiales,", "Un abrazo,"],
        "goods": "tornillos clavos martillo sierra taladro pintura pincel cola cable enchufe lámpara bombilla "
                 "pila papel sobres lápices carpetas tinta cinta etiquetas silla mesa estante harina azúcar "
                 "mantequilla café té leche queso manzanas patatas cebollas arroz jabón".split(),
        "units": "unidad paquete kg m rollo par juego docena".split(),
        "list_titles": ["Lista de la compra", "Pendiente", "Teléfonos", "Direcciones", "Socios", "Inventario"],
        "price_titles": ["LISTA DE PRECIOS", "Lista de precios", "Precios desde el 1 de abril"],
        "price_head": ["Ref.", "Descripción", "Unidad", "Precio Pts"],
        "decimal": ",",
    },
    "it": {
        "function": "il la le di di e e che a in un una è per non con del della si da lo gli i sono al come "
                    "ma più anche se nel suo sua questo questa ci già tutto molto".split(),
        "nouns": "ufficio relazione riunione cliente ordine conto fattura settimana mese anno lettera prezzo "
                 "magazzino macchina casa giardino scuola bambini famiglia medico banca soldi tempo numero "
                 "elenco consiglio bilancio risultato risposta domanda problema vacanze treno stazione "
                 "mattina sera telefono calcolatore stampante dischetto carta copia fabbrica consegna "
                 "fornitore contratto direttore personale comune strada paese città amico festa cena "
                 "pagamento ricevuta assicurazione cucina società".split(),
        "verbs": "mandare mandato ricevere ricevuto controllare chiamare scrivere scritto chiedere consegnare "
                 "pagare pagato cambiare incontrare parlare aspettare portare finire fare fatto prendere dare "
                 "trovare sapere vedere pensare preparare arrivare".split(),
        "adjectives": "nuovo nuova vecchio prossimo ultimo buono importante piccolo grande presto corto lungo "
                      "aperto libero pieno caro urgente generale pronto".split(),
        "names": "Rossi Russo Ferrari Esposito Bianchi Romano Colombo Ricci Marino Greco Niccolò Nicolò "
                 "Lucia Giuseppe Francesca Antonio Giovanna Luigi Paola Andrea".split(),
        "places": "Roma Milano Napoli Torino Firenze Bologna Genova Venezia Forlì Cantù".split(),
        "months": "gennaio febbraio marzo aprile maggio giugno luglio agosto settembre ottobre novembre "
                  "dicembre".split(),
        "days": "lunedì martedì mercoledì giovedì venerdì sabato domenica".split(),
        "memo": ["PROMEMORIA", "A:", "Da:", "Data:", "Oggetto:", "Copia:"],
        "greeting": ["Egregio signor %s,", "Gentile signora %s,", "Caro %s,", "Spettabile ditta,"],
        "closing": ["Distinti saluti,", "Cordiali saluti,", "Un caro saluto,", "A presto,"],
        "goods": "viti chiodi martello sega trapano vernice pennello colla cavo spina interruttore lampada "
                 "lampadina pila carta buste matite cartelle inchiostro nastro etichette sedia tavolo "
                 "scaffale farina zucchero burro caffè tè latte formaggio mele patate cipolle riso sapone".split(),
        "units": "pezzo pacco kg m rotolo paio serie dozzina".split(),
        "list_titles": ["Lista della spesa", "Da fare", "Numeri di telefono", "Indirizzi", "Soci", "Inventario"],
        "price_titles": ["LISTINO PREZZI", "Listino", "Prezzi dal 1 aprile"],
        "price_head": ["Cod.", "Descrizione", "Unità", "Prezzo L."],
        "decimal": ",",
    },
    "nl": {
        "function": "de de het een en en van in is dat op te zijn met voor niet aan er om ook als bij of uit "
                    "maar nog wel naar dan kan wordt heeft door over ze we je hij".split(),
        "nouns": "kantoor verslag vergadering klant bestelling rekening factuur week maand jaar brief prijs "
                 "voorraad auto huis tuin school kinderen familie dokter bank geld tijd nummer lijst bestuur "
                 "begroting uitslag antwoord vraag vakantie trein station ochtend avond telefoon computer "
                 "printer diskette papier kopie machine fabriek levering leverancier contract directeur "
                 "personeel afdeling vereniging gemeente straat dorp stad vriend feest betaling kwitantie "
                 "verzekering reparatie keuken".split(),
        "verbs": "sturen gestuurd ontvangen controleren bellen schrijven geschreven vragen leveren betalen "
                 "betaald bestellen veranderen ontmoeten bespreken verwachten brengen afmaken maken gemaakt "
                 "nemen geven vinden weten zien denken".split(),
        "adjectives": "nieuw oud volgende laatste goed belangrijk klein groot vroeg laat kort lang open vrij "
                      "vol goedkoop duur dringend".split(),
        "names": "Jansen Visser Bakker Smit Meijer Mulder Bos Vos Dijkstra Hendriks Joost Anneke Pieter "
                 "Marieke Kees Ingrid".split(),
        "places": "Amsterdam Rotterdam Utrecht Eindhoven Groningen Leiden Antwerpen Gent".split(),
        "months": "januari februari maart april mei juni juli augustus september oktober november december".split(),
        "days": "maandag dinsdag woensdag donderdag vrijdag zaterdag zondag".split(),
        "memo": ["MEMO", "Aan:", "Van:", "Datum:", "Onderwerp:", "Kopie:"],
        "greeting": ["Geachte heer %s,", "Geachte mevrouw %s,", "Beste %s,", "Geachte heer, mevrouw,"],
        "closing": ["Met vriendelijke groet,", "Hoogachtend,", "Groeten,"],
        "goods": "schroeven spijkers hamer zaag boor verf kwast lijm kabel stekker schakelaar lamp batterij "
                 "papier enveloppen potloden mappen inkt etiketten stoel tafel plank meel suiker boter koffie "
                 "thee melk kaas appels aardappelen uien rijst zeep".split(),
        "units": "stuk pak kg m rol paar set dozijn".split(),
        "list_titles": ["Boodschappen", "Te doen", "Telefoonnummers", "Adressen", "Leden"],
        "price_titles": ["PRIJSLIJST", "Prijslijst", "Prijzen per 1 april"],
        "price_head": ["Nr.", "Omschrijving", "Eenheid", "Prijs f"],
        "decimal": ",",
    },
    "sv": {
        "function": "och och att det som en på är av för med till den har de inte om ett han men var jag sig "
                    "från vi så kan när även efter eller nu hade alla vid under över".split(),
        "nouns": "kontor rapport möte kund beställning konto faktura vecka månad år brev pris lager bil hus "
                 "trädgård skola barn familj läkare bank pengar tid nummer lista styrelse budget resultat svar "
                 "fråga semester tåg station morgon kväll telefon dator skrivare diskett papper kopia maskin "
                 "fabrik leverans leverantör avtal chef personal avdelning förening kommun gata by stad vän "
                 "fest middag betalning kvitto försäkring reparation kök".split(),
        "verbs": "skicka skickat få kontrollera ringa skriva skrivit fråga leverera betala betalt beställa "
                 "ändra träffa diskutera vänta ta med göra gjort ta ge hitta veta se tänka förbereda".split(),
        "adjectives": "ny gammal nästa sista bra viktig liten stor tidig sen kort lång öppen fri full billig "
                      "dyr brådskande".split(),
        "names": "Andersson Johansson Karlsson Nilsson Eriksson Larsson Olsson Persson Åsa Björn Göran Märta "
                 "Håkan Ingrid Örjan Sören".split(),
        "places": "Stockholm Göteborg Malmö Uppsala Västerås Örebro Linköping Jönköping".split(),
        "months": "januari februari mars april maj juni juli augusti september oktober november december".split(),
        "days": "måndag tisdag onsdag torsdag fredag lördag söndag".split(),
        "memo": ["PM", "Till:", "Från:", "Datum:", "Ärende:", "Kopia:"],
        "greeting": ["Hej %s,", "Bäste %s,", "Käre %s,", "Till berörda,"],
        "closing": ["Med vänlig hälsning", "Hälsningar", "Vänliga hälsningar"],
        "goods": "skruvar spik hammare såg borr färg pensel lim kabel stickpropp strömbrytare lampa glödlampa "
                 "batteri papper kuvert pennor pärmar bläck etiketter stol bord hylla mjöl socker smör kaffe "
                 "te mjölk ost äpplen potatis lök ris tvål".split(),
        "units": "st paket kg m rulle par sats dussin".split(),
        "list_titles": ["Inköpslista", "Att göra", "Telefonnummer", "Adresser", "Medlemmar"],
        "price_titles": ["PRISLISTA", "Prislista", "Priser från 1 april"],
        "price_head": ["Nr", "Benämning", "Enhet", "Pris kr"],
        "decimal": ",",
    },
}

# How often each language is met in the drawer.
LANGUAGE_SHARES = [("en", 0.55), ("de", 0.13), ("fr", 0.11), ("es", 0.07), ("it", 0.06), ("nl", 0.04),
                   ("sv", 0.04)]

# The kinds of file, how often each is met, and its lengths in lines.
KIND_SHARES = [("memo", 0.34), ("letter", 0.22), ("list", 0.26), ("price list", 0.18)]

# The first names' extensions, and the shares of the five passwords: half
# the drawer under the first.
EXTENSIONS = ["TXT"] * 12 + ["DOC", "MEM", "LET", "LST", "TXT", "DAT", "ME", "LS", "P"]
PASSWORD_SHARES = [0.5, 0.125, 0.125, 0.125, 0.125]

BOX = "│─┌┐└┘├┤┬┴┼═║"


def cp437(text):
    """The text in code page 437; a letter it lacks (most accented capitals) without its accent."""
    out = bytearray()
    for character in text:
        try:
            out += character.encode("cp437")
        except UnicodeEncodeError:
            out += unicodedata.normalize("NFD", character)[0].encode("cp437", "replace")
    return bytes(out)


def pick(rng, shares):
    roll, total = rng.random(), 0.0
    for item, share in shares:
        total += share
        if roll < total:
            return item
    return shares[-1][0]


def log_uniform(rng, low, high):
    """A whole number from low to high, every order of magnitude as likely."""
    while True:
        value = int(round(low * (high / low) ** rng.random()))
        if low <= value <= high:
            return value


class Writer:
    """Text of one file in one language and one style."""

    def __init__(self, rng, language, capitals):
        self.rng = rng
        self.words = LANGUAGES[language]
        self.language = language
        self.capitals = capitals
        self.width = rng.choice([60, 65, 70, 72, 76, 78])

    def word(self, kind):
        return self.rng.choice(self.words[kind])

    def number(self):
        roll = self.rng.random()
        if roll < 0.4:
            return str(self.rng.randint(1, 31))
        if roll < 0.7:
            return str(self.rng.randint(10, 999))
        return str(self.rng.choice([1989, 1990, 1991, 1992, 1993]))

    def date(self):
        rng = self.rng
        if rng.random() < 0.5:
            return "%d %s %d" % (rng.randint(1, 28), self.word("months"), rng.randint(1987, 1994))
        return "%02d.%02d.%02d" % (rng.randint(1, 28), rng.randint(1, 12), rng.randint(87, 94))

    def sentence(self):
        rng = self.rng
        parts = []
        for _ in range(rng.randint(4, 16)):
            roll = rng.random()
            if roll < 0.45:
                parts.append(self.word("function"))
            elif roll < 0.70:
                parts.append(self.word("nouns"))
            elif roll < 0.82:
                parts.append(self.word("verbs"))
            elif roll < 0.90:
                parts.append(self.word("adjectives"))
            elif roll < 0.94:
                parts.append(self.word("names"))
            elif roll < 0.96:
                parts.append(self.word("places"))
            elif roll < 0.98:
                parts.append(self.word("days"))
            else:
                parts.append(self.number())
            if rng.random() < 0.08 and len(parts) > 2:
                parts[-1] += ","
        first = parts[0]
        parts[0] = first[:1].upper() + first[1:]
        return " ".join(parts) + rng.choice([".", ".", ".", ".", "!", "?", ":", ";"])

    def paragraph(self, lines):
        """`lines` lines of running text, wrapped at the writer's width."""
        out, line = [], ""
        while len(out) < lines:
            for word in self.sentence().split(" "):
                if line and len(line) + 1 + len(word) > self.width:
                    out.append(line)
                    line = word
                else:
                    line = word if not line else line + " " + word
        return out[:lines]

    def styled(self, lines):
        if self.capitals:
            lines = [line.upper() for line in lines]
        return lines


def memo(writer, lines):
    rng, w = writer.rng, writer
    if lines <= 5:
        return w.paragraph(lines) if rng.random() < 0.7 else [w.sentence()[:w.width] for _ in range(lines)]
    head = w.words["memo"]
    out = [head[0], "", "%s %s" % (head[1], w.word("names")), "%s %s" % (head[2], w.word("names")),
           "%s %s" % (head[3], w.date()), "%s %s %s" % (head[4], w.word("nouns"), w.word("nouns")), ""]
    if rng.random() < 0.3:
        out.insert(6, "%s %s, %s" % (head[5], w.word("names"), w.word("names")))
    while len(out) < lines - 2:
        out += w.paragraph(min(rng.randint(2, 9), lines - 2 - len(out)))
        out.append("")
    out.append(w.word("names")[:1] + ". " + w.word("names"))
    return out[:lines]


def letter(writer, lines):
    rng, w = writer.rng, writer
    if lines <= 6:
        return [rng.choice(w.words["greeting"]).replace("%s", w.word("names"))] + w.paragraph(lines - 1)
    out = [w.word("names") + " " + w.word("names"), "%d %s" % (rng.randint(1, 120), w.word("nouns").title()),
           "%s %s" % (rng.randint(1000, 99999), w.word("places")), "",
           " " * rng.choice([0, 30, 40]) + "%s, %s" % (w.word("places"), w.date()), "",
           rng.choice(w.words["greeting"]).replace("%s", w.word("names")), ""]
    while len(out) < lines - 4:
        indent = "\t" if rng.random() < 0.15 else ""
        body = w.paragraph(min(rng.randint(3, 10), lines - 4 - len(out)))
        if body:
            body[0] = indent + body[0]
        out += body + [""]
    out += [rng.choice(w.words["closing"]), "", "", w.word("names") + " " + w.word("names")]
    return out[:lines]


def phone(rng):
    return rng.choice(["%03d %04d", "%04d-%03d", "(0%d) %d"]) % (rng.randint(1, 999), rng.randint(100, 9999))


def a_list(writer, lines):
    rng, w = writer.rng, writer
    style = rng.choice(["goods", "phones", "todo", "addresses", "numbered"])
    out = [] if lines < 3 or rng.random() < 0.3 else [rng.choice(w.words["list_titles"]), ""]
    index = 0
    while len(out) < lines:
        index += 1
        if style == "goods":
            item = "%s %s" % (rng.randint(1, 12), w.word("goods")) if rng.random() < 0.5 else w.word("goods")
            out.append(rng.choice(["", "- ", "* ", "  "]) + item)
        elif style == "phones":
            name = w.word("names") + ", " + w.word("names")
            out.append(name.ljust(rng.choice([24, 28, 32])) + phone(rng))
        elif style == "todo":
            out.append("%s %s %s" % (w.word("verbs"), w.word("function"), w.word("nouns")))
        elif style == "addresses":
            out += [w.word("names") + " " + w.word("names"),
                    "%s %d" % (w.word("nouns").title(), rng.randint(1, 200)),
                    "%05d %s" % (rng.randint(1000, 99999), w.word("places")), ""]
        else:
            out.append("%d. %s %s" % (index, w.word("adjectives"), w.word("nouns")))
    return out[:lines]


def price(rng, decimal):
    value = round(10 ** rng.uniform(-1, 3.5), 2)
    if rng.random() < 0.2 and value > 1:
        value = round(value)
    text = "%.2f" % value
    if rng.random() < 0.1 and value >= 1000:
        text = "{:,.2f}".format(value)
    return text.replace(".", decimal) if decimal == "," else text


def price_list(writer, lines):
    rng, w = writer.rng, writer
    decimal = w.words["decimal"]
    layout = rng.choice(["columns", "leaders", "box", "codes"])
    out = []
    if lines >= 5:
        out += [rng.choice(w.words["price_titles"]) + "  " + w.date(), ""]
        if layout != "leaders":
            out.append("  ".join(w.words["price_head"]))
            out.append(("─" if layout == "box" else "-") * rng.randint(30, 70))
    while len(out) < lines:
        number = "%s%04d" % (rng.choice(["", "A", "B-", "10-", "K"]), rng.randint(1, 9999))
        name = " ".join(rng.choice([w.word("goods"), w.word("adjectives") + " " + w.word("goods"),
                                    w.word("goods") + " %d mm" % rng.randint(3, 120)]) for _ in range(1))
        if layout == "leaders":
            head = name + " "
            out.append(head + "." * max(2, 40 - len(head)) + " " + price(rng, decimal).rjust(9))
        elif layout == "box":
            out.append("│ %-7s│ %-28s│ %-6s│ %10s │" % (number, name[:28], w.word("units"), price(rng, decimal)))
        elif layout == "codes":
            out.append("%s;%s;%s;%s" % (number, name, w.word("units"), price(rng, decimal)))
        else:
            out.append("%-8s %-30s %-7s %9s" % (number, name[:30], w.word("units"), price(rng, decimal)))
    return out[:lines]


KINDS = {"memo": (memo, 1, 80), "letter": (letter, 3, 160), "list": (a_list, 1, 900),
         "price list": (price_list, 1, 5000)}


def line_count(rng, kind, most=None):
    """Lengths of every order: the memos often of a few lines, the price lists up to 5,000."""
    _, low, high = KINDS[kind]
    if most is not None:
        return rng.randint(1, most)
    if kind == "memo" and rng.random() < 0.35:
        return rng.randint(1, 5)
    if rng.random() < 0.02:
        return rng.randint(1, 4)
    return log_uniform(rng, max(low, 3), high)


# ---------------------------------------------------------------------------
# The program's rules: the key sum a password gives after a name, the lines
# of a text, the cipher.

RANGE_STARTS = [3, 8, 21, 55, 149, 404, 1097, 2981, 8104, 22027]


def position_part(position):
    return sum(1 for start in RANGE_STARTS if position >= start)


def key_sum(name, password):
    """The key sum of "C NAME PASSWORD" for a name BASE.EXT without blanks."""
    extension = name.split(".", 1)[1]
    if len(extension) >= 3:
        counted = extension[3:] + " " + password
    elif len(extension) == 2:
        counted = password
    else:
        counted = password[1:]
    return sum(int(c) for c in counted[:4] if c.isdigit())


def shift_line(line, key, sign):
    """The line shifted by the cipher; None when a byte does not fit."""
    out = bytearray(line)
    for index, byte in enumerate(line):
        if byte > 32:
            value = byte + sign * (key + position_part(index + 1))
            if not 0 <= value <= 255:
                return None
            out[index] = value
    return bytes(out)


def encrypted(lines, key):
    shifted = [shift_line(line, key, 1) for line in lines]
    return None if any(line is None for line in shifted) else b"".join(line + b"\r\n" for line in shifted)


# ---------------------------------------------------------------------------


def base_name(rng, kind, index):
    stem = {"memo": ["MEMO", "NOTE", "AN", "NOTIZ"], "letter": ["LET", "BRIEF", "LETTRE", "CARTA"],
            "list": ["LIST", "LISTE", "ADR", "TEL"], "price list": ["PRICE", "PREIS", "TARIF", "PR"]}[kind]
    digits = str(index)
    return rng.choice(stem)[:8 - len(digits)] + digits  # a name of its own for every index


def passwords(rng):
    """Five passwords of digits, as people chose them: a date, a number, a few digits."""
    made = []
    while len(made) < len(PASSWORD_SHARES):
        style = rng.random()
        if style < 0.3:
            password = "%02d%02d%02d" % (rng.randint(1, 28), rng.randint(1, 12), rng.randint(40, 90))
        elif style < 0.4:
            password = str(rng.randint(0, 9)) * rng.randint(3, 6)
        else:
            password = "".join(rng.choice("0123456789") for _ in range(rng.randint(3, 7)))
        if password not in made:
            made.append(password)
    return made


def make_file(rng, index, passwords, most_lines=None, any_key=False):
    kind = pick(rng, KIND_SHARES)
    language = pick(rng, LANGUAGE_SHARES)
    capitals = rng.random() < (0.25 if kind == "price list" else 0.1)
    lines = line_count(rng, kind, most_lines)
    writer = Writer(rng, language, capitals)
    text = writer.styled(KINDS[kind][0](writer, lines))
    data = [cp437(line) for line in text]
    if rng.random() < 0.03:
        data = [line.replace(b" ", b"\t", 1) for line in data]
    lf_only = rng.random() < 0.1 and sum(len(line) + 1 for line in data) <= 32000
    base = base_name(rng, kind, index)
    first_name = base + "." + rng.choice(EXTENSIONS)
    password_index = pick(rng, list(enumerate(PASSWORD_SHARES)))
    key = rng.randint(0, 36) if any_key else key_sum(first_name, passwords[password_index])
    plain_lines = [b"\n".join(data) + (b"\n" if rng.random() < 0.5 else b"")] if lf_only else data
    zec = encrypted(plain_lines, key)
    if zec is None:
        return None  # the program could not have encrypted it: such a file is not in a drawer
    if rng.random() < 0.2:
        zec += b"\x1a"
    if rng.random() < 0.05:
        for _ in range(rng.randint(1, 3)):
            at = rng.randrange(len(zec) + 1)
            zec = zec[:at] + b"\0" + zec[at:]
    name = base + ".ZEC"
    renamed = rng.random() < 0.02
    if renamed:
        name = base + rng.choice([".ZEC1", ".ZE", ".ZEC2", ".Z"])
    return {"name": name, "kind": kind, "language": language, "capitals": capitals, "lines": len(data),
            "lf_only": lf_only, "key_sum": key, "password": password_index, "renamed": renamed,
            "first_name": first_name, "zec": zec}


def stranger(rng, index):
    """A file under a .ZEC name that is no encrypted text: plain text, or junk."""
    roll = rng.random()
    if roll < 0.5:
        kind = pick(rng, KIND_SHARES)
        writer = Writer(rng, pick(rng, LANGUAGE_SHARES), rng.random() < 0.1)
        text = writer.styled(KINDS[kind][0](writer, line_count(rng, kind)))
        data = b"\r\n".join(cp437(line) for line in text) + b"\r\n"
        what = "plain " + kind
    elif roll < 0.8:
        data = bytes(rng.randrange(256) for _ in range(log_uniform(rng, 4, 200000)))
        what = "random bytes"
    else:
        # Text-like junk: printable bytes with line ends, in no language.
        size = log_uniform(rng, 8, 50000)
        data = bytes(rng.choice(b"abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789    .,;:!?-\r\n")
                     for _ in range(size))
        what = "printable junk"
    return {"name": "ODD%d.ZEC" % index, "kind": what, "data": data}


def make(directory, count, seed, most_lines=None, any_key=False):
    rng = random.Random(seed)
    chosen = passwords(rng)
    for sub in ("drawer", "strangers", "passwords"):
        os.makedirs(os.path.join(directory, sub), exist_ok=True)
    files = []
    index = 0
    while len(files) < count:
        index += 1
        made = make_file(rng, index, chosen, most_lines, any_key)
        if made is None:
            continue
        with open(os.path.join(directory, "drawer", made["name"]), "wb") as out:
            out.write(made.pop("zec"))
        files.append(made)
    strangers = []
    for number in range(max(20, count // 10)):
        odd = stranger(rng, number + 1)
        with open(os.path.join(directory, "strangers", odd["name"]), "wb") as out:
            out.write(odd.pop("data"))
        strangers.append(odd)
    for number, password in enumerate(chosen):
        with open(os.path.join(directory, "passwords", str(number)), "w") as out:
            out.write(password + "\n")
    manifest = {"seed": seed, "files": files, "strangers": strangers, "passwords": chosen}
    with open(os.path.join(directory, "manifest.json"), "w") as out:
        json.dump(manifest, out, indent=0)
    return manifest


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("directory")
    parser.add_argument("--count", type=int, default=1000)
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--lines-at-most", type=int, help="every file 1 to this many lines long")
    parser.add_argument("--any-key", action="store_true", help="key sums 0 to 36 alike, not from the passwords")
    options = parser.parse_args()
    manifest = make(options.directory, options.count, options.seed, options.lines_at_most, options.any_key)
    print("%d files, %d strangers in %s" % (len(manifest["files"]), len(manifest["strangers"]), options.directory))


if __name__ == "__main__":
    main()
