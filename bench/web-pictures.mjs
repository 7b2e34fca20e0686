// Whether two builds of the page draw the same pixels, in headless chromium:
// the title as it first settles, and the frozen scene at the end of games left
// alone. The rival's speed is drawn at random, so the final scenes of two
// games match only when their speeds and endings do; GAMES games are played
// on each build and every final scene of one is looked for among the other's.
//
//   node bench/web-pictures.mjs FOLDER_A FOLDER_B [GAMES]
import { clickAt, frameOn, launch, openGame, readPng, shoot, sleep, titleOn, waitForScreen } from '../tests/web/screen.mjs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const [first, second, gamesArgument] = process.argv.slice(2);
if (!second) {
    console.error('usage: node bench/web-pictures.mjs FOLDER_A FOLDER_B [GAMES]');
    process.exit(2);
}
const games = Number(gamesArgument || 3);
const top = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const titleArt = readPng(path.join(top, 'assets/title.png'));
const kBannerColours = [[255, 0, 0], [200, 20, 0]];

const same = (a, b) => a.width === b.width && a.height === b.height && Buffer.compare(a.rgb, b.rgb) === 0;

async function pictures(folder) {
    const browser = await launch();
    const game = await openGame(browser, folder);
    const ends = [];
    let title;
    try {
        for (let i = 0; i < games; ++i) {
            await game.page.goto(game.url);
            const { frame, art } = await waitForScreen(game.page, 'the title',
                (picture) => titleOn(picture, titleArt, 318, 239));
            // The title settled: the same picture twice, half a second apart.
            await sleep(500);
            title = await shoot(game.page);
            await clickAt(game.page, { x: art.x + 159, y: art.y + 120 });
            await waitForScreen(game.page, 'the play window', (picture) => frameOn(picture)?.width > frame.width);
            await waitForScreen(game.page, 'a banner',
                (picture) => kBannerColours.some((colour) => picture.count(colour) > 1000));
            await sleep(1000);
            ends.push(await shoot(game.page));
        }
    } finally {
        await browser.close();
        game.server.close();
    }
    return { title, ends };
}

const a = await pictures(first);
const b = await pictures(second);
console.log(`title: ${same(a.title, b.title) ? 'the same pixels' : 'DIFFERENT'}`);
a.ends.forEach((end, i) => {
    const match = b.ends.findIndex((other) => same(end, other));
    console.log(`final scene of game ${i + 1} of A: ${match < 0 ? 'no game of B ended the same' : `the same pixels as game ${match + 1} of B`}`);
});
const distinct = (ends) => ends.filter((end, i) => ends.findIndex((other) => same(end, other)) === i).length;
console.log(`distinct final scenes: A ${distinct(a.ends)} of ${a.ends.length}, B ${distinct(b.ends)} of ${b.ends.length}`);
