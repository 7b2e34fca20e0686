// The least a web page needs to show what a game left alone shows: the play
// window on its 640 x 320 screen, the six sprites moved by the rules of a game
// nobody touches on the opponent's 100 ms tick (the player's 50 ms tick runs
// too, and moves nothing while the player's pillow is ready), and the banner's
// two lines when the opponent's pillow or the rival arrives. The whole screen
// is drawn again on every tick that moved something, on an opaque 2D canvas
// as the game's is, and at no other time.
//
// The page is served from the top of the source tree, so the pictures and
// fonts are the game's own. `?speed=4|5|6` is the rival's speed, which a
// game draws at random (default 5: the opponent's pillow ends the game).
// `?pixels=WxH` gives the canvas as many pixels as the game's canvas has in
// a window (default 640 x 320 at the window's device ratio), each a device
// pixel, with the scene scaled to its height and centred, as the game's
// screen is drawn at its device ratio.
//
// `?page=closed|open` shows the canvas amid the game's own page, read from
// web/index.html with its style: the line under the screen and how to play,
// closed or open, so that what the game's page shows beside its canvas is
// shown here too. The game's page is fitted to its window by its script;
// what the fit made of it is given: `viewport=` (its meta viewport),
// `screen=WxH` (the screen's CSS size), `classes=A+B` (the page's classes),
// `body=A+B` (the body's) and `shown=A+B` (the parts that the page's source
// hides and its script showed).
'use strict';

const kScreen = { width: 640, height: 320 };
const kGrey = 'rgb(51, 51, 51)';
// The play window's frame as the page's Qt draws it: 600 x 270, centred, a
// 4 px border and an 18 px title bar above the 592 x 240 field.
const kFrame = { x: 20, y: 25, width: 600, height: 270 };
const kField = { x: 24, y: 51, width: 592, height: 240 };
// The field's scale: 1200 units across, 120 down.
const kUnitX = kField.width / 1200;
const kUnitY = kField.height / 120;

// Positions in the field's units; tops of the characters at 2520 twips.
const sprites = {
    player: { picture: 'player', left: 1100, top: 84 },
    rival: { picture: 'rival', left: 1000, top: 84 },
    beloved: { picture: 'beloved', left: 1800 * 1200 / 8880, top: 84 },
    opponent: { picture: 'opponent', left: 150, top: 84 },
    opponentPillow: { picture: 'pillow_opponent', left: 0, top: 110 },
    playerPillow: { picture: 'pillow_player', left: 1050, top: 110 },
};
const kDrawOrder = ['player', 'rival', 'beloved', 'opponent', 'opponentPillow', 'playerPillow'];

const query = new URLSearchParams(location.search);
const rivalSpeed = Number(query.get('speed') || 5);
const game = { opponent: 'walking', pillowX: 0, pillowY: 100, banner: null, ticks: 0 };

// C's nearbyint in the default rounding mode: halves to even.
function nearby(value) {
    const down = Math.floor(value);
    const rest = value - down;
    if (rest !== 0.5)
        return Math.round(value);
    return down % 2 === 0 ? down : down + 1;
}

function opponentTick() {
    const opponent = sprites.opponent;
    const pillow = sprites.opponentPillow;
    if (game.opponent === 'walking') {
        let x = nearby(opponent.left) - 5;
        if (x < 1) {
            game.opponent = 'lobbing';
            pillow.left = game.pillowX;
            pillow.top = game.pillowY;
            x = 5;
        }
        opponent.left = x;
    } else if (game.opponent === 'lobbing') {
        game.pillowX += 10;
        game.pillowY = nearby(100 - 70 * Math.sin(game.pillowX / 360));
        pillow.left = game.pillowX;
        pillow.top = game.pillowY;
        if (game.pillowX > 1050)
            game.opponent = 'arrived';
    } else if (game.opponent === 'arrived') {
        game.banner = { text: 'ゐてて。', points: 130, colour: 'rgb(255, 0, 0)' };
    }
    const rival = sprites.rival;
    rival.left = nearby(rival.left) - rivalSpeed;
    if (!game.banner && sprites.beloved.left + 50 > rival.left)
        game.banner = { text: '遅かった。', points: 105, colour: 'rgb(200, 20, 0)' };
}

const canvas = document.getElementById('floor');
const listed = (name) => (query.get(name) || '').split(/[+ ]/).filter(Boolean);

// The game's page around the canvas, laid out as its fit left it.
async function inGamePage(how) {
    const source = await (await fetch('../../web/index.html')).text();
    const page = new DOMParser().parseFromString(source, 'text/html');
    document.getElementById('floor-style').remove();
    if (query.has('viewport'))
        document.querySelector('meta[name=viewport]').content = query.get('viewport');
    for (const style of page.querySelectorAll('head style'))
        document.head.append(style);
    const main = page.getElementById('page');
    const screen = page.getElementById('screen');
    screen.replaceChildren(canvas);
    const [width, height] = (query.get('screen') || '640x320').split('x').map(Number);
    Object.assign(screen.style, { width: `${width}px`, height: `${height}px` });
    main.classList.add(...listed('classes'));
    document.body.classList.add(...listed('body'));
    const shown = listed('shown');
    for (const hidden of main.querySelectorAll('[hidden]'))
        hidden.hidden = !shown.includes(hidden.id);
    main.querySelector('#how').open = how === 'open';
    document.body.replaceChildren(document.adoptNode(main));
}
const [pixelWidth, pixelHeight] = (query.get('pixels') || '').split('x').map(Number);
[canvas.width, canvas.height] = pixelWidth > 0 && pixelHeight > 0
    ? [pixelWidth, pixelHeight]
    : [kScreen.width, kScreen.height].map((length) => Math.round(length * devicePixelRatio));
canvas.style.width = `${canvas.width / devicePixelRatio}px`;
canvas.style.height = `${canvas.height / devicePixelRatio}px`;
// The scene's CSS pixel on the canvas: scaled to its height, centred.
const kScale = canvas.height / kScreen.height;
function sceneOn(context) {
    context.setTransform(kScale, 0, 0, kScale,
        (canvas.width - kScreen.width * kScale) / 2, (canvas.height - kScreen.height * kScale) / 2);
}
// Opaque, as the game's canvas is: the browser never blends it with the
// page behind.
const context = canvas.getContext('2d', { alpha: false });
sceneOn(context);
const pictures = {};

function drawFrame(context) {
    context.fillStyle = kGrey;
    context.resetTransform();
    context.fillRect(0, 0, canvas.width, canvas.height);
    sceneOn(context);
    context.fillStyle = 'rgb(239, 239, 239)';
    context.fillRect(kFrame.x, kFrame.y, kFrame.width, kFrame.height);
    context.fillStyle = 'rgb(48, 140, 198)';
    context.fillRect(kFrame.x + 4, kFrame.y + 4, kFrame.width - 8, 18);
    context.fillStyle = 'white';
    context.font = '12px sans-serif';
    context.fillText('Orsolen　Quillaby', kFrame.x + 28, kFrame.y + 17);
}

function drawBanner() {
    const points = (pt) => `${pt * 96 / 72}px`;
    context.textBaseline = 'top';
    context.fillStyle = game.banner.colour;
    context.font = `${points(game.banner.points)} banner-mincho`;
    context.fillText(game.banner.text, kField.x, kField.y);
    const lineHeight = game.banner.points * 96 / 72 * 1.2;
    context.fillStyle = 'rgb(0, 0, 255)';
    context.font = `${points(12)} banner-gothic`;
    context.fillText('Game Over.', kField.x + 39 * 8, kField.y + lineHeight);
    context.textBaseline = 'alphabetic';
}

// The power bar and the throw button at the field's right edge, as plain boxes.
function drawControls(context) {
    context.fillStyle = 'rgb(220, 220, 220)';
    context.fillRect(kField.x + 576, kField.y, 17, 217);
    context.fillStyle = 'rgb(190, 190, 190)';
    context.fillRect(kField.x + 577, kField.y + 17, 15, 40);
    context.fillStyle = 'rgb(239, 239, 239)';
    context.fillRect(kField.x + 576, kField.y + 216, 25, 25);
}

// What never moves, drawn once into a picture of its own: the screen, the
// frame with its caption and the white field. Each tick puts that picture on
// the canvas whole, then the sprites, the controls and the banner over it;
// the sprites never leave the field, so only the banner is clipped.
let still = null;
function drawStill() {
    still = document.createElement('canvas');
    [still.width, still.height] = [canvas.width, canvas.height];
    const context = still.getContext('2d', { alpha: false });
    drawFrame(context);
    context.fillStyle = 'white';
    context.fillRect(kField.x, kField.y, kField.width, kField.height);
}

function draw() {
    context.resetTransform();
    context.drawImage(still, 0, 0);
    sceneOn(context);
    for (const name of kDrawOrder) {
        const sprite = sprites[name];
        context.drawImage(pictures[sprite.picture],
            kField.x + nearby(sprite.left * kUnitX), kField.y + nearby(sprite.top * kUnitY));
    }
    drawControls(context);
    if (game.banner) {
        // The banner's first line is wider than the field, which cuts it off.
        context.save();
        context.beginPath();
        context.rect(kField.x, kField.y, kField.width, kField.height);
        context.clip();
        drawBanner();
        context.restore();
    }
}

async function load() {
    const names = [...new Set(Object.values(sprites).map((sprite) => sprite.picture))];
    await Promise.all(names.map(async (name) => {
        const image = new Image();
        image.src = `../../assets/${name}.png`;
        await image.decode();
        pictures[name] = image;
    }));
    for (const face of ['banner-mincho', 'banner-gothic']) {
        const font = new FontFace(face, `url(../../assets/fonts/${face}.ttf)`);
        document.fonts.add(await font.load());
    }
}

function start() {
    drawStill();
    draw();
    const opponentTimer = setInterval(() => {
        opponentTick();
        ++game.ticks;
        draw();
        if (game.banner) {
            clearInterval(opponentTimer);
            clearInterval(playerTimer);
        }
    }, 100);
    // The player's tick: with the pillow ready it changes nothing.
    const playerTimer = setInterval(() => {}, 50);
    window.floorStarted = performance.now();
}

const how = query.get('page');
(how ? inGamePage(how) : Promise.resolve()).then(load).then(start);
