// Features whose screens are not built yet say so plainly.
import { toast } from './widgets.js';

export function notReady(feature) {
  toast(`${feature}: 아직 준비되지 않은 기능입니다`, 'error');
}
