// The page around the game: what it shows while the game loads, where the
// browser cannot run it, and once the game has ended. The page's state is
// also written to <body data-state="…"> (loading, game, unsupported,
// failed, ended), which is what the end-to-end test waits on.
'use strict';

// The keyboard and the game's screen. Qt listens for keys on its canvas only
// and keeps every key it is given, Tab included, which moves between the
// game's controls; Esc gives the keys back to the page, whose line under the
// game says so while the game has them, and Tab brings them back. A click or
// a tap on the screen gives it the keys.
function keepKeysInReach(canvas) {
    const body = document.body;
    const backToPage = document.querySelector('#how summary');
    canvas.addEventListener('focus', () => {
        body.classList.add('keys-in-game');
        body.classList.toggle('focus-shown', canvas.matches(':focus-visible'));
    });
    canvas.addEventListener('blur', () => body.classList.remove('keys-in-game', 'focus-shown'));
    canvas.addEventListener('pointerdown', () => canvas.focus({ preventScroll: true }));
    // Caught on the way down, before Qt's own listener on the canvas: the
    // key's release is kept from Qt as well, which never saw it pressed.
    const leaves = (event) => event.target === canvas && event.key === 'Escape'
        && !(event.altKey || event.ctrlKey || event.metaKey || event.shiftKey);
    window.addEventListener('keydown', (event) => {
        if (!leaves(event))
            return;
        event.preventDefault();
        event.stopPropagation();
        backToPage.focus();
    }, true);
    window.addEventListener('keyup', (event) => {
        if (leaves(event))
            event.stopPropagation();
    }, true);
}

// The page, game and line under it, as the whole screen: where the browser
// offers full screen for an element (not an iPhone's), and held sideways
// where it lets a page hold the screen's orientation. The page's fit
// (index.html) sizes and zooms the game anew for the larger viewport. The player leaves by the same
// button, Esc or the browser's own gesture.
function offerFullScreen(canvas) {
    const page = document.getElementById('page');
    const button = document.getElementById('full');
    // Shown by the page's first script where the browser offers it.
    if (button.hidden)
        return;
    button.addEventListener('click', async () => {
        if (document.fullscreenElement) {
            await document.exitFullscreen().catch(() => {});
            return;
        }
        try {
            await page.requestFullscreen({ navigationUI: 'hide' });
        } catch (error) {
            console.warn(`full screen refused: ${error.message}`);
            return;
        }
        window.screen.orientation?.lock?.('landscape').catch(() => {});
        // The player asked for a larger game: its screen takes the keys.
        canvas.focus({ preventScroll: true });
    });
    document.addEventListener('fullscreenchange', () => {
        const full = document.fullscreenElement === page;
        button.setAttribute('aria-pressed', String(full));
        if (!full) {
            try {
                window.screen.orientation?.unlock?.();
            } catch {
                // Never locked: nothing to undo.
            }
        }
    });
}

// The play window's power bar and throw button as the page's own elements
// (index.html), for screen readers: Qt for WebAssembly has no bridge from
// its accessibility to the browser's. The game sends their words when the
// window is made, then the power as it changes and which of them has Qt's
// focus; the canvas, which keeps the keys, names that one as its active
// descendant, which the browser then reports as focused. Shown to screen
// readers while a game is up, from the play window's making to the title or
// the page's end.
function showControls(canvas) {
    const controls = document.getElementById('controls');
    const elements = { power: document.getElementById('power-bar'), throw: document.getElementById('throw-button') };
    const setPower = (power) => {
        elements.power.setAttribute('aria-valuenow', String(power));
        elements.power.setAttribute('aria-valuetext', String(power));
    };
    const hide = () => {
        controls.setAttribute('aria-hidden', 'true');
        canvas.removeAttribute('aria-activedescendant');
    };
    window.addEventListener('quillaby-controls', ({ detail }) => {
        for (const [control, element] of Object.entries(elements)) {
            element.setAttribute('aria-label', detail[control].name);
            document.getElementById(element.getAttribute('aria-describedby')).textContent = detail[control].description;
        }
        setPower(detail.value);
        controls.removeAttribute('aria-hidden');
    });
    window.addEventListener('quillaby-power', ({ detail }) => setPower(detail.value));
    window.addEventListener('quillaby-focus', ({ detail: { control } }) => {
        if (elements[control])
            canvas.setAttribute('aria-activedescendant', elements[control].id);
        else
            canvas.removeAttribute('aria-activedescendant');
    });
    window.addEventListener('quillaby-news', ({ detail: { what } }) => {
        if (what === 'title')
            hide();
    });
    window.addEventListener('quillaby-ended', hide);
}

// On Android Qt puts a text field of its own off screen, for the phone's
// keyboard; the game has no text to type, so the field stays out of the
// tab order and out of what a screen reader reads.
function hideQtTextField() {
    const hide = (node) => {
        if (node instanceof HTMLInputElement && !node.hasAttribute('aria-hidden')) {
            node.setAttribute('aria-hidden', 'true');
            node.tabIndex = -1;
        }
    };
    new MutationObserver((changes) => {
        for (const change of changes)
            change.addedNodes.forEach(hide);
    }).observe(document.body, { childList: true });
}

(() => {
    const canvas = document.getElementById('game');
    const panels = ['loading', 'unsupported', 'failed', 'ended'];

    function show(state) {
        for (const id of panels)
            document.getElementById(id).hidden = id !== state;
        document.body.dataset.state = state;
        focusPanel(state);
    }

    for (const button of document.querySelectorAll('button.again'))
        button.addEventListener('click', () => location.reload());
    // A panel with a button takes the keys from the canvas behind it.
    function focusPanel(state) {
        const button = document.querySelector(`#${state} button`);
        if (button && (document.activeElement === canvas || document.activeElement === document.body))
            button.focus();
    }

    // The game closes its title window from outside as the end of the
    // program; a page cannot end its process, so the game tells the page.
    window.addEventListener('quillaby-ended', () => show('ended'));

    // What the game tells of itself, said in the live region in Japanese and
    // English; the game's state is also the body's data-game, which the
    // end-to-end tests wait on.
    const news = document.getElementById('news');
    const said = {
        title: () => 'タイトル画面です。クリックするか、Enter キーかスペースキーを押すとゲームが始まります。'
            + ' The title: click it, or press Enter or Space, to start a game.',
        game: () => 'ゲームが始まりました。 A game has started.',
        over: (banner) => `ゲーム終了: ${banner} The game is over: ${banner}`,
    };
    window.addEventListener('quillaby-news', ({ detail: { what, text } }) => {
        document.body.dataset.game = what;
        news.textContent = said[what](text);
    });
    // What happens on the field that a player who sees it acts on.
    const happened = {
        thrown: ({ power, score }) => `強さ ${power} で投げました。残りは ${score} 点です。`
            + ` Thrown at power ${power}; ${score} points left.`,
        'not-thrown': ({ power }) => `強さ ${power} では投げられません。強さを 10 以上にしてください。`
            + ` Power ${power} is too little to throw: set 10 or more.`,
        'rival-out': () => 'ライバルに当たりました。ライバルは倒れました。 The rival is hit and knocked out.',
        'pillows-met': () => '枕が空中でぶつかり、両方落ちました。相手はもう投げられません。'
            + ' The pillows met in mid-air and both dropped: the opponent has none left.',
        'opponent-threw': () => '相手が枕を投げました。 The opponent has thrown a pillow.',
        'opponent-hit': () => '相手に当たりました。恋人のもとへ歩きます。 The opponent is hit: you walk to your beloved.',
    };
    window.addEventListener('quillaby-field', ({ detail }) => {
        news.textContent = happened[detail.what](detail);
    });

    window.addEventListener('quillaby-ended', () => {
        news.textContent = 'ゲームは終わりました。 The game has ended.';
    });

    const progress = document.getElementById('progress');
    const status = document.getElementById('status');
    const megabytes = (bytes) => (bytes / 1e6).toFixed(1);

    function reportDownload(received, total) {
        if (total > 0) {
            progress.max = total;
            progress.value = received;
            status.textContent = `${megabytes(received)} / ${megabytes(total)} MB`;
        } else {
            status.textContent = `${megabytes(received)} MB`;
        }
    }

    function reportStarting() {
        progress.removeAttribute('value');
        status.textContent = '起動中… Starting…';
    }

    // The module downloaded ahead (index.html): its count so far, and each
    // one after.
    const ahead = window.quillabyAhead;
    if (ahead) {
        ahead.report = () => reportDownload(ahead.received, ahead.total);
        if (ahead.received > 0)
            ahead.report();
        ahead.module.then(reportStarting, () => {});
    }

    // Where Qt's loader downloads the module itself (no worker downloaded
    // it ahead), its download is counted here (countDownload, index.html).
    const plainFetch = window.fetch.bind(window);
    window.fetch = async (resource, options) => {
        const response = await plainFetch(resource, options);
        if (String(resource).endsWith('.wasm') && response.ok && response.body) {
            // A download cut off fails the original as well, and the
            // loader reports that.
            countDownload(response.clone(), reportDownload).then(reportStarting, () => {});
        }
        return response;
    };

    // Keeps the release for playing offline (service-worker.js). It is
    // registered once the game runs, when this visit has downloaded the files
    // the worker caches, so that it finds them in the browser's cache instead
    // of downloading them again. Browsers offer service workers to pages
    // served over HTTPS or from localhost only; elsewhere the page plays
    // online as before.
    function keepForOffline() {
        if (!('serviceWorker' in navigator))
            return;
        navigator.serviceWorker.register('service-worker.js').catch((error) => {
            console.warn(`the page will not play offline: ${error.message}`);
        });
    }

    // The canvas stays laid out under the panels from the start: Qt takes
    // its screen's size from the canvas when the game starts.
    let running = false;
    function showFailure(text) {
        document.getElementById('reason').textContent = String(text || '');
        document.getElementById('failed').classList.toggle('while-loading', !running);
        show('failed');
    }

    const loader = QtLoader({
        canvasElements: [canvas],
        compiledModule: ahead?.module,
        showLoader() {},
        showCanvas() {
            running = true;
            // Full screen asked for before the game ran is zoomed now.
            pageFit.fit();
            show('game');
            canvas.focus({ preventScroll: true });
            keepForOffline();
        },
        showError: showFailure,
        showExit(crashed) {
            if (crashed)
                showFailure(loader.exitText);
            else
                show('ended');
        },
    });

    keepKeysInReach(canvas);
    showControls(canvas);
    hideQtTextField();
    offerFullScreen(canvas);
    show('loading');
    if (!loader.webAssemblySupported)
        show('unsupported');
    else
        loader.loadEmscriptenModule('quillaby');
    // Qt's own zoom stays untouched until the game is first zoomed; from
    // then on it is set at every fit, for the page's resizing may have
    // handed Qt a size at another zoom on the way.
    let zoomedOnce = false;
    pageFit.zoomGame = (zoom) => {
        zoomedOnce ||= zoom !== 1;
        if (running && zoomedOnce)
            loader.module().quillabyZoom(zoom);
    };
})();
