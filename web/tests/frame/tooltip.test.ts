// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import { placeTooltip, TooltipController } from '../../src/frame/tooltip';

describe('tooltips', () => {
  let controller: TooltipController;
  let remove: () => void;
  beforeEach(() => {
    vi.useFakeTimers();
    document.body.innerHTML =
      '<button id="a" data-tooltip="First">a</button><button id="b" data-tooltip="Second">b</button>';
    controller = new TooltipController();
    remove = controller.install(window);
  });
  afterEach(() => {
    remove();
    vi.useRealTimers();
  });
  const move = (id: string, x = 10, y = 10, pointerType = 'mouse') => {
    const event = new MouseEvent('pointermove', { bubbles: true, clientX: x, clientY: y });
    Object.defineProperty(event, 'pointerType', { value: pointerType });
    document.getElementById(id)!.dispatchEvent(event);
  };

  test('shows after 500 ms of hovering, and a dismissal keeps it quiet until another target', () => {
    move('a');
    vi.advanceTimersByTime(499);
    expect(controller.shown.get()).toBeNull();
    vi.advanceTimersByTime(1);
    expect(controller.shown.get()).toEqual({ text: 'First', x: 10, y: 10 });
    document.dispatchEvent(new KeyboardEvent('keydown'));
    expect(controller.shown.get()).toBeNull();
    move('a', 20, 20);
    vi.advanceTimersByTime(600);
    expect(controller.shown.get()).toBeNull();
    move('b', 30, 30);
    vi.advanceTimersByTime(500);
    expect(controller.shown.get()?.text).toBe('Second');
  });

  test('moving before it shows restarts the delay; touch is ignored; an open menu suppresses it', () => {
    move('a', 10, 10);
    vi.advanceTimersByTime(300);
    move('a', 12, 10);
    vi.advanceTimersByTime(300);
    expect(controller.shown.get()).toBeNull();
    vi.advanceTimersByTime(200);
    expect(controller.shown.get()?.x).toBe(12);
    controller.hide();
    controller.target = null;
    move('b', 5, 5, 'touch');
    vi.advanceTimersByTime(600);
    expect(controller.shown.get()).toBeNull();
    controller.menuOpen = true;
    move('b', 5, 5);
    vi.advanceTimersByTime(600);
    expect(controller.shown.get()).toBeNull();
  });

  test('placement goes above the pointer near the bottom and stays 4 px inside', () => {
    const win = { width: 800, height: 600 };
    expect(placeTooltip({ x: 100, y: 100 }, { width: 50, height: 20 }, win)).toEqual({ left: 100, top: 120 });
    expect(placeTooltip({ x: 790, y: 590 }, { width: 50, height: 20 }, win)).toEqual({ left: 746, top: 564 });
    expect(placeTooltip({ x: 0, y: 0 }, { width: 50, height: 20 }, win)).toEqual({ left: 4, top: 20 });
  });
});
